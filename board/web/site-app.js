// The static board: the board's own page (sidebar, toolbar, cards, item
// view, keys) over the export's data, without the parts that change the
// library or talk to a running board (import, export, storage, polling).
// The controls that would change something are hidden or made read-only.

import { renderSelection } from './board-selection.js';
import './keys.js';
import { listingHooks, reload } from './listing.js';
import { showPage } from './page.js';
import { refreshMeta, renderSidebar } from './sidebar.js';
import { openedItem } from './site-api.js';
import { addSnapshots } from './site-snapshots.js';
import { toast } from './toast.js';
import './toolbar.js';

// Fields of the item view show what is stored but take no edits.
function settle(root) {
  for (const field of root.querySelectorAll('textarea, .tag-input')) field.readOnly = true;
  for (const box of root.querySelectorAll('.collection-pick input')) box.disabled = true;
  for (const card of root.querySelectorAll('.card[draggable="true"]')) card.draggable = false;
  const side = root.querySelector('.view .view-side');
  const media = root.querySelector('.view .view-media');
  if (side && media) addSnapshots(openedItem(), side, media, toast);
}

document.body.classList.add('static-board');
showPage();
new MutationObserver((changes) => {
  for (const change of changes) {
    for (const node of change.addedNodes) if (node instanceof Element) settle(node.parentElement ?? node);
  }
}).observe(document.body, { childList: true, subtree: true });

listingHooks.rendered = renderSelection;
renderSidebar();
refreshMeta();
reload();
