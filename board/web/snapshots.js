// The archived pages of an item in its view: a choice between its snapshots
// by date, each shown as the page itself or as its readable text. The page
// comes from the board with a sandboxing policy and sits in a frame that is
// sandboxed too, without scripts or the board's origin: an archived page is
// whatever the web served, and may try anything.

import { api } from './api.js';
import { formatBytes, formatDate, h } from './dom.js';

// The page in a frame that grants nothing: no scripts, forms, popups, top
// navigation or same origin.
function pageFrame(snapshot) {
  return h('iframe', {
    class: 'view-snapshot',
    sandbox: '',
    referrerpolicy: 'no-referrer',
    src: snapshot.page,
    title: `Snapshot of ${formatDate(snapshot.taken, true)}`,
  });
}

// The readable text as paragraphs, set as text and never parsed as markup.
async function readerView(snapshot) {
  const { text } = await api.snapshotText(snapshot.text);
  const paragraphs = text
    .split(/\n\s*\n|\n/)
    .map((line) => line.trim())
    .filter(Boolean);
  return h(
    'article',
    { class: 'view-reader' },
    paragraphs.length
      ? paragraphs.map((line) => h('p', { text: line }))
      : h('p', { class: 'muted', text: 'This snapshot kept no readable text.' }),
  );
}

// The section of the item's side that lists its snapshots; `show` puts what
// is chosen in the view's media pane. With `showLatest`, the newest snapshot
// is shown as soon as the list arrives.
export function snapshotSection(detail, show, showLatest) {
  const section = h('section', { class: 'view-section view-snapshots', hidden: true });
  api
    .snapshots(detail.id)
    .then(({ snapshots }) => {
      if (!snapshots.length) return;
      section.hidden = false;
      const choice = h(
        'select',
        { class: 'snapshot-choice', 'aria-label': 'Snapshot' },
        snapshots
          .map((snapshot, index) =>
            h('option', {
              value: String(index),
              text: `${formatDate(snapshot.taken, true)} · ${snapshot.source === 'fetched' ? 'fetched' : 'browser'} · ${formatBytes(snapshot.bytes)}`,
            }),
          )
          .reverse(),
      );
      const chosen = () => snapshots[Number(choice.value)];
      const page = h('button', { type: 'button', class: 'button', onclick: () => show(pageFrame(chosen())) }, 'Page');
      const reader = h(
        'button',
        {
          type: 'button',
          class: 'button',
          onclick: async () => {
            try {
              show(await readerView(chosen()));
            } catch (error) {
              show(h('p', { class: 'muted', text: error.message }));
            }
          },
        },
        'Reader',
      );
      choice.addEventListener('change', () => show(pageFrame(chosen())));
      section.replaceChildren(
        h('h3', { text: snapshots.length === 1 ? 'Page snapshot' : `Page snapshots (${snapshots.length})` }),
        choice,
        h('div', { class: 'view-actions' }, page, reader),
      );
      if (showLatest) show(pageFrame(snapshots[snapshots.length - 1]));
    })
    .catch(() => {
      // A board that keeps no snapshots, or an item gone meanwhile: no section.
    });
  return section;
}
