// The board: sidebar of views and collections, toolbar (search, kind,
// order), inbox strip, the masonry of cards with infinite scroll, selection
// and bulk actions, keyboard, file drops, and polling for changes made
// elsewhere. Each of those is a module of its own; this one puts the page
// in the document, ties the listing to the parts that follow it, and starts.

import { renderSelection } from './board-selection.js';
import './colour-filter.js';
import './export.js';
import './import.js';
import './keys.js';
import { listingHooks, reload } from './listing.js';
import { showPage } from './page.js';
import { startPolling } from './polling.js';
import { refreshMeta, renderSidebar } from './sidebar.js';
import './storage.js';
import './toolbar.js';

showPage();
listingHooks.rendered = renderSelection;
listingHooks.changed = refreshMeta;

renderSidebar();
refreshMeta();
reload();
startPolling();
