// The toolbar's controls: the kind buttons, the order and the search field,
// which waits for a pause in typing before it asks for a new listing.

import { kindBar, menuButton, search, sortSelect } from './page.js';
import { setView } from './sidebar.js';
import { state } from './state.js';

for (const segment of kindBar.children) {
  segment.addEventListener('click', () => setView({ kind: segment.dataset.kind }));
}
sortSelect.addEventListener('change', () => setView({ sort: sortSelect.value }));

// The phone's drawer: opened by the menu button, closed by any choice in it
// or a tap beside it.
menuButton.addEventListener('click', (event) => {
  event.stopPropagation();
  document.body.classList.toggle('menu-open');
});
document.addEventListener('click', (event) => {
  if (!document.body.classList.contains('menu-open')) return;
  if (event.target.closest('.sidebar') && !event.target.closest('button, a, .view-link, .collection')) return;
  document.body.classList.remove('menu-open');
});

let searchTimer = null;
search.addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => setView({ q: search.value }), 250);
});

// Escape empties the field; the listing must follow at once, or the board
// stays filtered by words no longer shown, and keys act on cards no one sees.
export function clearSearch() {
  clearTimeout(searchTimer);
  search.value = '';
  if (state.view.q !== '') setView({ q: '' });
}
