// The storage panel: how much of the disk the library's photos, videos,
// other files and data take.

import { api } from './api.js';
import { showPanel } from './dialogs.js';
import { formatBytes, h, plural } from './dom.js';
import { storageButton } from './page.js';
import { toast } from './toast.js';

function share(part, whole) {
  const percent = (part / whole) * 100;
  return percent > 0 && percent < 0.01 ? 'less than 0.01%' : `${percent.toFixed(2)}%`;
}

async function showStorage() {
  let usage;
  try {
    usage = await api.usage();
  } catch (error) {
    toast(error.message, true);
    return;
  }
  const rows = [
    { label: 'Photos', bytes: usage.photos, count: usage.photoCount, className: 'usage-photos' },
    { label: 'Videos', bytes: usage.videos, count: usage.videoCount, className: 'usage-videos' },
    { label: 'Other files', bytes: usage.files, count: usage.fileCount, className: 'usage-files' },
    { label: 'Library data', bytes: usage.library, className: 'usage-library' },
  ];
  const scale = Math.max(usage.total, 1);
  const bar = h(
    'div',
    { class: 'usage-bar' },
    rows.map((row) => {
      const part = h('span', { class: `usage-part ${row.className}`, title: row.label });
      part.style.width = `${(row.bytes / scale) * 100}%`;
      return part;
    }),
  );
  const body = h(
    'div',
    { class: 'usage' },
    bar,
    h(
      'table',
      { class: 'usage-table' },
      rows.map((row) =>
        h(
          'tr',
          {},
          h('td', {}, h('span', { class: `usage-dot ${row.className}` }), row.label),
          h('td', { class: 'numeric', text: formatBytes(row.bytes) }),
          h('td', { class: 'numeric muted', text: row.count === undefined ? '' : plural(row.count, 'file', 'files') }),
        ),
      ),
      h(
        'tr',
        { class: 'usage-total' },
        h('td', { text: 'Total' }),
        h('td', { class: 'numeric', text: formatBytes(usage.total) }),
        h('td', {}),
      ),
    ),
    h('p', {
      class: 'muted',
      text: usage.capacity
        ? `The disk holds ${formatBytes(usage.capacity)}; the library takes ${share(usage.total, usage.capacity)} of it.`
        : 'The size of the disk is unknown.',
    }),
    h('p', { class: 'muted usage-root', text: usage.root }),
  );
  showPanel('Storage', body);
}

storageButton.addEventListener('click', () => showStorage());
