// Short notes in the corner: confirmations fade after a few seconds, errors
// stay longer. A note about a change that can be taken back carries an Undo
// button, and stays a little longer to give time to reach it. A few at most
// are shown: a run of quick changes replaces the oldest notes instead of
// stacking up the screen.

import { h } from './dom.js';
import { toasts } from './page.js';

const MOST_SHOWN = 3;

export function toast(message, isError = false, undo = null) {
  const note = h('div', { class: `toast${isError ? ' toast-error' : ''}` }, h('span', { text: message }));
  if (undo) {
    note.append(
      h('button', {
        type: 'button',
        class: 'toast-undo',
        text: 'Undo',
        onclick: () => {
          note.remove();
          undo();
        },
      }),
    );
  }
  toasts.append(note);
  while (toasts.children.length > MOST_SHOWN) toasts.firstElementChild.remove();
  setTimeout(() => note.remove(), isError ? 8000 : undo ? 8000 : 3500);
  return note;
}
