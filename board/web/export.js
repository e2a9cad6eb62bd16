// Exporting the library into a new folder that the person names.

import { api } from './api.js';
import { askText } from './dialogs.js';
import { exportButton } from './page.js';
import { toast } from './toast.js';

async function exportLibrary() {
  const folder = await askText({
    title: 'Export the library',
    label: 'A new folder, by its full path (it must not exist yet)',
    placeholder: '/home/you/Stowlet export',
    confirm: 'Export',
  });
  if (!folder) return;
  const note = toast('Exporting…');
  try {
    const result = await api.exportTo(folder);
    note.remove();
    toast(`Exported to ${result.folder}.`);
  } catch (error) {
    note.remove();
    toast(error.message, true);
  }
}

exportButton.addEventListener('click', () => exportLibrary());
