// Importing files into the library from the page: dropped anywhere on the
// window or picked with the sidebar's button, one at a time into the
// current collection, with a progress note and one summary at the end.

import { api } from './api.js';
import { h, plural } from './dom.js';
import { refreshTop } from './listing.js';
import { dropHint, fileInput, importButton, toasts } from './page.js';
import { refreshMeta } from './sidebar.js';
import { state } from './state.js';
import { toast } from './toast.js';

let fileDragDepth = 0;
const hasFiles = (event) => event.dataTransfer && event.dataTransfer.types.includes('Files');
window.addEventListener('dragenter', (event) => {
  if (!hasFiles(event)) return;
  fileDragDepth += 1;
  dropHint.hidden = false;
});
window.addEventListener('dragleave', (event) => {
  if (!hasFiles(event)) return;
  fileDragDepth = Math.max(0, fileDragDepth - 1);
  if (fileDragDepth === 0) dropHint.hidden = true;
});
window.addEventListener('dragover', (event) => {
  if (hasFiles(event)) event.preventDefault();
});
window.addEventListener('drop', (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  fileDragDepth = 0;
  dropHint.hidden = true;
  uploadFiles([...event.dataTransfer.files]);
});

function pickFiles() {
  fileInput.click();
}

async function uploadFiles(files) {
  if (!files.length) return;
  const collection = state.view.collection;
  const progress = h('div', { class: 'toast toast-progress' });
  toasts.append(progress);
  let added = 0;
  let present = 0;
  const failures = [];
  for (const [index, file] of files.entries()) {
    progress.textContent = `Importing ${index + 1} of ${files.length}: ${file.name}`;
    try {
      const result = await api.importFile(file, collection);
      if (result.added) added += 1;
      else present += 1;
    } catch (error) {
      failures.push(`${file.name}: ${error.message}`);
    }
  }
  progress.remove();
  toast(
    `Imported ${plural(files.length, 'file', 'files')}: ${added} new, ${present} already in the library${failures.length ? `, ${failures.length} failed` : ''}.`,
    failures.length > 0,
  );
  for (const failure of failures) toast(failure, true);
  await Promise.all([refreshMeta(), refreshTop()]);
}

fileInput.addEventListener('change', () => {
  uploadFiles([...fileInput.files]);
  fileInput.value = '';
});
importButton.addEventListener('click', () => pickFiles());
