// The listed cards: pages loaded as the board scrolls, their places in the
// masonry, and changes made here or elsewhere applied in place. What the
// rest of the page must redo after a change (the selection's marks and bar,
// the sidebar's counts) it is told through `listingHooks`, which the page
// sets once when it starts: those parts change cards through this module,
// so importing them here would make the modules import each other.

import { api } from './api.js';
import { layoutAll, placeAppended, relayout } from './card-window.js';
import { makeCard } from './cards.js';
import { h, icon } from './dom.js';
import { board, main, statusLine } from './page.js';
import { PAGE, matchesView, state } from './state.js';
import { toast } from './toast.js';

export const listingHooks = {
  // The cards or the selection changed: redraw the selection's marks and bar.
  rendered() {},
  // The library changed: read its counts, collections and inbox again.
  changed() {},
};

export function reload() {
  state.generation += 1;
  state.items = [];
  state.byId.clear();
  state.next = null;
  state.done = false;
  state.loading = false;
  state.selected.clear();
  state.anchor = null;
  state.focus = null;
  state.failure = null;
  state.masonry = null;
  board.replaceChildren();
  board.style.height = '0px';
  main.scrollTop = 0;
  listingHooks.rendered();
  loadMore();
}

export async function loadMore() {
  if (state.loading || state.done) return;
  state.loading = true;
  const generation = state.generation;
  statusLine.textContent = 'Loading…';
  try {
    const page = await api.items(state.view, state.next, PAGE);
    if (generation !== state.generation) return;
    appendCards(page.items);
    state.next = page.next;
    state.done = !page.next;
  } catch (error) {
    if (generation !== state.generation) return;
    state.done = true;
    // A stopped board is said once, in place of the cards, not as an empty
    // view with a technical note beside it.
    state.failure = error;
    if (!error.stopped) toast(error.message, true);
  } finally {
    if (generation === state.generation) {
      state.loading = false;
      renderStatus();
      // Keep loading until the screen is full.
      if (!state.done && nearBottom()) loadMore();
    }
  }
}

// What an empty view says: each view is empty for its own reason.
function emptyText() {
  const query = state.view.q.trim();
  if (query) return ['search', `Nothing matches “${query}”.`, 'Try fewer or shorter words.'];
  if (state.view.collection)
    return ['folder', 'This collection is empty.', 'Drag cards onto it in the sidebar, or use Add to… on a selection.'];
  switch (state.view.filter) {
    case 'favourites':
      return ['star', 'No favourites yet.', 'Select a card and choose Favourite to keep it here.'];
    case 'trash':
      return ['trash', 'The trash is empty.', 'Items you trash wait here until you delete them for good.'];
    case 'unsorted':
      return ['unsorted', 'Everything is in a collection.', 'Items in no collection show here.'];
    default:
      return [
        'board',
        'Nothing here yet.',
        'Save something with the browser extension, or drop files here to import them.',
      ];
  }
}

function renderStatus() {
  if (state.failure?.stopped) {
    statusLine.replaceChildren(
      h(
        'div',
        { class: 'empty board-stopped' },
        icon('close', 'icon-large'),
        h('p', { class: 'empty-title', text: 'The board has stopped.' }),
        h('p', {
          class: 'muted',
          text: 'Run stowlet serve in a terminal to start it again, then open the address it prints.',
        }),
      ),
    );
  } else if (state.items.length === 0 && state.done) {
    const [iconName, title, hint] = emptyText();
    statusLine.replaceChildren(
      h(
        'div',
        { class: 'empty' },
        icon(iconName, 'icon-large'),
        h('p', { class: 'empty-title', text: title }),
        h('p', { class: 'muted', text: hint }),
      ),
    );
  } else {
    statusLine.textContent = state.done ? '' : 'Loading…';
  }
}

function nearBottom() {
  return main.scrollTop + main.clientHeight > board.offsetTop + board.offsetHeight - 1200;
}

function appendCards(cards) {
  const fresh = [];
  for (const card of cards) {
    if (state.byId.has(card.id)) continue;
    const entry = { card, element: null, frame: null, height: null };
    state.items.push(card);
    state.byId.set(card.id, entry);
    fresh.push(entry);
  }
  placeAppended(fresh);
  listingHooks.rendered();
}

let resizeTimer = null;
new ResizeObserver(() => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    if (board.clientWidth !== state.layoutWidth) layoutAll();
  }, 60);
}).observe(board);

main.addEventListener(
  'scroll',
  () => {
    if (nearBottom()) loadMore();
  },
  { passive: true },
);

// Cards that changed are redrawn in place and measured again; cards that
// left the view go. Only the changed cards are touched in the document.
export function applyChanges(cards) {
  let changed = false;
  for (const card of cards) {
    const entry = state.byId.get(card.id);
    if (!entry) continue;
    changed = true;
    if (!matchesView(card)) {
      removeItems([card.id], false);
      continue;
    }
    const index = state.items.findIndex((each) => each.id === card.id);
    state.items[index] = card;
    entry.card = card;
    const element = makeCard(card);
    if (entry.element) {
      // Its place is kept, so the new element does not glide in from a corner.
      element.style.transform = entry.element.style.transform;
      element.style.width = entry.element.style.width;
      element.classList.add('placed');
      const hadFocus = document.activeElement === entry.element;
      entry.element.replaceWith(element);
      if (hadFocus) element.focus({ preventScroll: true });
    }
    entry.element = element;
    entry.height = null;
  }
  if (changed) {
    relayout();
    listingHooks.rendered();
  }
  listingHooks.changed();
}

export function removeItems(ids, again = true) {
  for (const id of ids) {
    const entry = state.byId.get(id);
    if (!entry) continue;
    entry.element?.remove();
    state.byId.delete(id);
    state.selected.delete(id);
    if (state.focus === id) state.focus = null;
  }
  state.items = state.items.filter((card) => state.byId.has(card.id));
  if (again) {
    relayout();
    listingHooks.rendered();
    renderStatus();
  }
}

// After a change made elsewhere, every loaded card past the first page is
// asked after by id (one request for thousands): a card trashed or edited
// from the command line follows wherever it is in the list.
export async function refreshLoaded(skip) {
  const generation = state.generation;
  const ids = state.items.map((card) => card.id).filter((id) => !skip.has(id));
  const CHUNK = 5000;
  for (let start = 0; start < ids.length; start += CHUNK) {
    const answer = await api.states(ids.slice(start, start + CHUNK));
    if (generation !== state.generation) return;
    const changed = answer.items.filter((card) => {
      const entry = state.byId.get(card.id);
      return entry && JSON.stringify(entry.card) !== JSON.stringify(card);
    });
    if (answer.gone.length) removeItems(answer.gone);
    if (changed.length) applyChanges(changed);
  }
}

// New and changed items at the top of the view appear without a reload:
// the fresh first page replaces the part of the list it covers.
export async function refreshTop() {
  const generation = state.generation;
  const page = await api.items(state.view, null, PAGE);
  if (generation !== state.generation || state.loading) return;
  const fresh = page.items;
  const freshIds = new Set(fresh.map((card) => card.id));
  let covered = -1;
  if (!page.next) {
    covered = state.items.length - 1;
  } else {
    state.items.forEach((card, index) => {
      if (freshIds.has(card.id)) covered = index;
    });
  }
  const rest = state.items.slice(covered + 1).filter((card) => !freshIds.has(card.id));
  const before = JSON.stringify(state.items.slice(0, covered + 1));
  if (before === JSON.stringify(fresh) && covered >= 0) {
    await refreshLoaded(freshIds);
    return;
  }
  const keep = new Map(state.byId);
  state.items = [...fresh, ...rest];
  state.byId.clear();
  for (const card of state.items) {
    const old = keep.get(card.id);
    if (old && JSON.stringify(old.card) === JSON.stringify(card)) {
      state.byId.set(card.id, old);
    } else {
      state.byId.set(card.id, { card, element: null, frame: null, height: null });
      old?.element?.remove();
    }
    keep.delete(card.id);
  }
  for (const gone of keep.values()) gone.element?.remove();
  for (const id of [...state.selected]) if (!state.byId.has(id)) state.selected.delete(id);
  if (!page.next && covered === state.items.length - 1) {
    state.next = null;
    state.done = true;
  } else if (covered < 0 && state.items.length === fresh.length) {
    state.next = page.next;
    state.done = !page.next;
  }
  relayout();
  listingHooks.rendered();
  renderStatus();
  await refreshLoaded(freshIds);
}
