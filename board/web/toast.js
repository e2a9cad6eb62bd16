// Short notes in the corner: confirmations fade after a few seconds, errors
// stay longer.

import { h } from './dom.js';
import { toasts } from './page.js';

export function toast(message, isError = false) {
  const note = h('div', { class: `toast${isError ? ' toast-error' : ''}`, text: message });
  toasts.append(note);
  setTimeout(() => note.remove(), isError ? 8000 : 3500);
  return note;
}
