// The toolbar's controls: the kind buttons, the order and the search field,
// which waits for a pause in typing before it asks for a new listing.

import { kindBar, search, sortSelect } from './page.js';
import { setView } from './sidebar.js';

for (const segment of kindBar.children) {
  segment.addEventListener('click', () => setView({ kind: segment.dataset.kind }));
}
sortSelect.addEventListener('change', () => setView({ sort: sortSelect.value }));

let searchTimer = null;
search.addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => setView({ q: search.value }), 250);
});
