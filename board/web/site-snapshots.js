// The archived pages of an item in the static board's item view: listed by
// date; a page opens in the media pane in a frame with every sandbox flag
// (no script, no forms, an origin of its own) made from the page's own
// document, so the board's policy (nothing from elsewhere) holds in it too.
// Its readable text opens as text.

import { formatBytes, formatDate, h, icon } from './dom.js';
import { snapshotContent } from './site-api.js';

function show(media, element) {
  media.replaceChildren(element);
}

async function open(media, snapshot, asText, toast) {
  try {
    const content = await snapshotContent(snapshot.number);
    if (!asText && snapshot.page) {
      const frame = h('iframe', { class: 'view-snapshot', sandbox: '', title: 'Archived page' });
      frame.srcdoc = content.html;
      show(media, frame);
    } else {
      show(media, h('div', { class: 'view-reader' }, h('p', { text: content.text || 'This page kept no text.' })));
    }
  } catch (error) {
    toast(error.message, true);
  }
}

// Adds the section to an item view whose side and media pane are shown.
export function addSnapshots(detail, side, media, toast) {
  if (!detail?.snapshots?.length || side.querySelector('.view-site-snapshots')) return;
  const rows = detail.snapshots.map((snapshot) =>
    h(
      'li',
      { class: 'attachment snapshot' },
      h(
        'div',
        { class: 'attachment-info' },
        h('div', { class: 'attachment-name', text: formatDate(snapshot.taken, true) }),
        h('div', {
          class: 'attachment-meta',
          text: [snapshot.source === 'fetched' ? 'fetched' : 'from the browser', formatBytes(snapshot.bytes)]
            .filter(Boolean)
            .join(' · '),
        }),
      ),
      snapshot.page
        ? h(
            'button',
            { type: 'button', class: 'button button-small', onclick: () => open(media, snapshot, false, toast) },
            'Page',
          )
        : null,
      h(
        'button',
        { type: 'button', class: 'button button-small', onclick: () => open(media, snapshot, true, toast) },
        'Text',
      ),
      h(
        'a',
        { class: 'icon-button', href: snapshot.file, download: '', title: 'Download the archived page' },
        icon('export'),
      ),
    ),
  );
  side.append(
    h(
      'section',
      { class: 'view-section view-snapshots view-site-snapshots' },
      h('h3', { text: 'Archived pages' }),
      h('ul', { class: 'attachments' }, rows),
    ),
  );
}
