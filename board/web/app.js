// The board: sidebar of views and collections, toolbar (search, kind,
// order), inbox strip, the masonry of cards with infinite scroll, selection
// and bulk actions, keyboard, file drops, and polling for changes made
// elsewhere (`stowlet process` saving new items, for example).

import { api } from './api.js';
import { makeCard } from './cards.js';
import { askText, choose, confirmAction, showPanel } from './dialogs.js';
import { formatBytes, formatDate, h, icon, plural } from './dom.js';
import { closeItem, isOpen, isPreview, openItem, previewItem } from './itemview.js';
import { Masonry } from './masonry.js';
import { clicking } from './selection.js';

const PAGE = 100;
const POLL_MS = 3000;

const state = {
  view: { filter: 'board', collection: null, kind: '', sort: 'captured', q: '' },
  items: [],            // cards in order
  byId: new Map(),      // id -> { card, element, frame }
  next: null,
  done: false,
  loading: false,
  generation: 0,
  selected: new Set(),
  anchor: null,
  focus: null,
  collections: [],
  counts: { items: 0, favourites: 0, trash: 0 },
  stamp: null,
  masonry: null,
  layoutWidth: 0,
};

const VIEWS = [
  { filter: 'board', label: 'Board', icon: 'board' },
  { filter: 'all', label: 'All items', icon: 'all', count: 'items' },
  { filter: 'favourites', label: 'Favourites', icon: 'star', count: 'favourites' },
  { filter: 'unsorted', label: 'Unsorted', icon: 'unsorted' },
  { filter: 'trash', label: 'Trash', icon: 'trash', count: 'trash' },
];
const KINDS = [
  { kind: '', label: 'All' }, { kind: 'photo', label: 'Photos' }, { kind: 'video', label: 'Videos' },
  { kind: 'text', label: 'Posts' }, { kind: 'link', label: 'Links' }, { kind: 'file', label: 'Files' },
];
const SORTS = [
  { sort: 'captured', label: 'Recently saved' }, { sort: 'oldest', label: 'First saved' },
  { sort: 'published', label: 'Recently published' }, { sort: 'title', label: 'Title' },
];

// ---------- Layout of the page ----------

const viewList = h('nav', { class: 'views', 'aria-label': 'Views' });
const collectionList = h('ul', { class: 'collections', 'aria-label': 'Collections' });
const sidebar = h('aside', { class: 'sidebar' },
  h('div', { class: 'brand' }, h('img', { src: '/assets/icon.svg', alt: '', class: 'brand-icon' }), h('span', { text: 'Stowlet' })),
  viewList,
  h('div', { class: 'section-title' }, h('span', { text: 'Collections' }),
    h('button', { type: 'button', class: 'icon-button', title: 'New collection', 'aria-label': 'New collection', onclick: () => newCollection() }, icon('plus'))),
  collectionList,
  h('div', { class: 'sidebar-foot' },
    h('button', { type: 'button', class: 'side-button', onclick: () => pickFiles() }, icon('upload'), 'Import files'),
    h('button', { type: 'button', class: 'side-button', onclick: () => exportLibrary() }, icon('export'), 'Export'),
    h('button', { type: 'button', class: 'side-button', onclick: () => showStorage() }, icon('disk'), 'Storage')));

const search = h('input', { type: 'search', class: 'search', placeholder: 'Search', 'aria-label': 'Search', autocomplete: 'off', spellcheck: 'false' });
const kindBar = h('div', { class: 'segmented', role: 'group', 'aria-label': 'Kind' },
  KINDS.map((each) => h('button', { type: 'button', class: 'segment', dataset: { kind: each.kind }, text: each.label, onclick: () => setView({ kind: each.kind }) })));
const sortSelect = h('select', { class: 'sort', 'aria-label': 'Order' },
  SORTS.map((each) => h('option', { value: each.sort, text: each.label })));
sortSelect.addEventListener('change', () => setView({ sort: sortSelect.value }));
const heading = h('h1', { class: 'view-heading' });
const toolbar = h('header', { class: 'toolbar' },
  heading,
  h('label', { class: 'search-box' }, icon('search'), search, h('kbd', { text: '/' })),
  kindBar, sortSelect);

const inboxStrip = h('div', { class: 'inbox', hidden: true });
const selectionBar = h('div', { class: 'selection-bar', hidden: true });
const board = h('section', { class: 'board', tabindex: '0', 'aria-label': 'Items' });
const statusLine = h('div', { class: 'status-line' });
const main = h('main', { class: 'main' }, toolbar, inboxStrip, selectionBar, board, statusLine);
const toasts = h('div', { class: 'toasts', role: 'status', 'aria-live': 'polite' });
const dropHint = h('div', { class: 'drop-hint', hidden: true }, h('div', {}, icon('upload', 'icon-large'), h('p', { text: 'Drop files to add them to the library' })));
const fileInput = h('input', { type: 'file', multiple: true, hidden: true });
fileInput.addEventListener('change', () => {
  uploadFiles([...fileInput.files]);
  fileInput.value = '';
});
document.body.append(h('div', { class: 'app' }, sidebar, main), toasts, dropHint, fileInput);

// ---------- Small helpers ----------

function toast(message, isError = false) {
  const note = h('div', { class: `toast${isError ? ' toast-error' : ''}`, text: message });
  toasts.append(note);
  setTimeout(() => note.remove(), isError ? 8000 : 3500);
  return note;
}

function currentCollection() {
  return state.collections.find((each) => each.id === state.view.collection) ?? null;
}

function viewTitle() {
  if (state.view.collection) return currentCollection()?.name ?? 'Collection';
  return VIEWS.find((each) => each.filter === state.view.filter)?.label ?? 'Board';
}

// Whether a card still belongs in the current view after a change.
function matchesView(card) {
  const { filter, collection, kind } = state.view;
  if (kind && card.kind !== kind) return false;
  if (filter === 'trash') return card.trashed;
  if (card.trashed) return false;
  if (collection && !card.collections.includes(collection)) return false;
  if (filter === 'board') return card.onBoard;
  if (filter === 'favourites') return card.favourite;
  if (filter === 'unsorted') return card.collections.length === 0;
  return true;
}

const ctx = {
  collections: () => state.collections,
  changed: (cards) => applyChanges(cards),
  removed: (ids) => removeItems(ids),
  toast,
};

// ---------- Sidebar ----------

function renderSidebar() {
  viewList.replaceChildren(...VIEWS.map((each) => {
    const active = !state.view.collection && state.view.filter === each.filter;
    const count = each.count ? state.counts[each.count] : null;
    const button = h('button', {
      type: 'button', class: `view-link${active ? ' active' : ''}`, dataset: { filter: each.filter },
      'aria-current': active ? 'page' : null,
      onclick: () => setView({ filter: each.filter, collection: null }),
    }, icon(each.icon), h('span', { class: 'label', text: each.label }),
      count !== null && count !== undefined ? h('span', { class: 'count', text: count.toLocaleString() }) : null);
    const action = { favourites: 'favourite', trash: 'trash', board: 'show' }[each.filter];
    if (action) makeDropTarget(button, (ids) => runAction(action, ids));
    return button;
  }));
  collectionList.replaceChildren(...state.collections.map((collection) => {
    const active = state.view.collection === collection.id;
    const row = h('li', { class: `collection${active ? ' active' : ''}`, dataset: { id: collection.id } },
      h('button', { type: 'button', class: 'collection-link', 'aria-current': active ? 'page' : null, onclick: () => setView({ filter: 'all', collection: collection.id }) },
        icon('folder'), h('span', { class: 'label', text: collection.name }), h('span', { class: 'count', text: collection.count.toLocaleString() })),
      h('span', { class: 'collection-tools' },
        h('button', { type: 'button', class: 'icon-button', title: 'Rename', 'aria-label': `Rename ${collection.name}`, onclick: () => renameCollection(collection) }, icon('pencil')),
        h('button', { type: 'button', class: 'icon-button', title: 'Delete', 'aria-label': `Delete ${collection.name}`, onclick: () => deleteCollection(collection) }, icon('trash'))));
    makeDropTarget(row, (ids) => runAction('add', ids, { collection: collection.id }, `Added to ${collection.name}.`));
    return row;
  }));
  if (!state.collections.length) {
    collectionList.append(h('li', { class: 'collection-empty', text: 'Drop cards on a collection to file them.' }));
  }
  heading.textContent = viewTitle();
  document.title = `${viewTitle()} · Stowlet`;
  for (const segment of kindBar.children) segment.classList.toggle('active', segment.dataset.kind === state.view.kind);
  sortSelect.value = state.view.sort;
}

async function refreshMeta() {
  try {
    const [counts, collections, inbox] = await Promise.all([api.counts(), api.collections(), api.inbox()]);
    state.counts = counts;
    state.collections = collections;
    renderSidebar();
    renderInbox(inbox);
  } catch (error) {
    toast(error.message, true);
  }
}

async function newCollection(ids = null) {
  const name = await askText({ title: 'New collection', label: 'Name', confirm: 'Create' });
  if (!name) return null;
  try {
    const collection = await api.createCollection(name);
    await refreshMeta();
    if (ids && ids.length) await runAction('add', ids, { collection: collection.id }, `Added to ${collection.name}.`);
    return collection;
  } catch (error) {
    toast(error.message, true);
    return null;
  }
}

async function renameCollection(collection) {
  const name = await askText({ title: 'Rename collection', label: 'Name', value: collection.name, confirm: 'Rename' });
  if (!name || name === collection.name) return;
  try {
    await api.renameCollection(collection.id, name);
    await refreshMeta();
  } catch (error) {
    toast(error.message, true);
  }
}

async function deleteCollection(collection) {
  const sure = await confirmAction({
    title: `Delete “${collection.name}”?`,
    text: 'Its items stay in the library; those in no other collection return to the board.',
    confirm: 'Delete collection', danger: true,
  });
  if (!sure) return;
  try {
    await api.deleteCollection(collection.id);
    if (state.view.collection === collection.id) state.view.collection = null;
    await refreshMeta();
    reload();
  } catch (error) {
    toast(error.message, true);
  }
}

// ---------- Inbox strip ----------

function renderInbox(inbox) {
  const busy = inbox.waiting + inbox.processing;
  if (busy === 0 && inbox.failed === 0) {
    inboxStrip.hidden = true;
    return;
  }
  inboxStrip.hidden = false;
  const parts = [];
  if (inbox.waiting) parts.push(plural(inbox.waiting, 'capture waiting', 'captures waiting'));
  if (inbox.processing) parts.push(`${inbox.processing.toLocaleString()} processing`);
  if (inbox.failed) parts.push(`${inbox.failed.toLocaleString()} failed`);
  const details = h('details', { class: 'inbox-details' },
    h('summary', { text: inbox.failed ? 'Show failures' : 'Show' }),
    h('ul', { class: 'inbox-list' },
      inbox.processingURLs.map((url) => h('li', {}, h('span', { class: 'pill', text: 'processing' }), h('span', { class: 'inbox-url', text: url }))),
      inbox.failures.map((failure) => h('li', {},
        h('span', { class: 'pill pill-error', text: 'failed' }),
        h('span', { class: 'inbox-url', text: failure.url }),
        h('span', { class: 'inbox-error', text: failure.error }),
        h('span', { class: 'muted', text: `${plural(failure.attempts, 'attempt', 'attempts')}${failure.nextAttempt ? ` · next try ${formatDate(failure.nextAttempt, true)}` : ' · gave up'}` })))));
  inboxStrip.replaceChildren(...[
    h('div', { class: 'inbox-summary' }, icon('inbox'), h('span', { text: parts.join(' · ') }),
      inbox.failed ? h('button', { type: 'button', class: 'button button-small', onclick: retryInbox }, icon('refresh'), 'Retry failed') : null),
    inbox.failures.length || inbox.processingURLs.length ? details : null,
  ].filter(Boolean));
}

async function retryInbox() {
  try {
    renderInbox(await api.retryInbox());
    toast('Failed captures are queued again for stowlet process.');
  } catch (error) {
    toast(error.message, true);
  }
}

// ---------- Loading and layout ----------

function setView(change) {
  Object.assign(state.view, change);
  renderSidebar();
  reload();
}

function reload() {
  state.generation += 1;
  state.items = [];
  state.byId.clear();
  state.next = null;
  state.done = false;
  state.loading = false;
  state.selected.clear();
  state.anchor = null;
  state.focus = null;
  state.masonry = null;
  board.replaceChildren();
  board.style.height = '0px';
  main.scrollTop = 0;
  renderSelection();
  loadMore();
}

async function loadMore() {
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
    toast(error.message, true);
  } finally {
    if (generation === state.generation) {
      state.loading = false;
      renderStatus();
      // Keep loading until the screen is full.
      if (!state.done && nearBottom()) loadMore();
    }
  }
}

function renderStatus() {
  if (state.items.length === 0 && state.done) {
    const query = state.view.q.trim();
    statusLine.replaceChildren(h('div', { class: 'empty' },
      icon(query ? 'search' : 'board', 'icon-large'),
      h('p', { class: 'empty-title', text: query ? `Nothing matches “${query}”.` : 'Nothing here yet.' }),
      h('p', { class: 'muted', text: query ? 'Try fewer or shorter words.' : 'Save something with the browser extension, or drop files here to import them.' })));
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
    const element = makeCard(card);
    state.items.push(card);
    state.byId.set(card.id, { card, element, frame: null });
    fresh.push(element);
  }
  board.append(...fresh);
  if (!state.masonry || state.layoutWidth !== board.clientWidth) {
    layoutAll();
  } else {
    place(fresh.map((element) => state.byId.get(element.dataset.id)));
  }
  renderSelection();
}

// Width first for every card, then every height in one read, then the
// frames: one layout pass however many cards there are.
function place(entries) {
  const masonry = state.masonry;
  const width = `${masonry.columnWidth}px`;
  for (const entry of entries) entry.element.style.width = width;
  const heights = entries.map((entry) => entry.element.offsetHeight);
  // A card's first place is where it appears, not where it glides to from
  // the board's corner: its transition is off until that place is drawn.
  const arriving = [];
  entries.forEach((entry, index) => {
    entry.frame = masonry.place(heights[index]);
    if (!entry.element.classList.contains('placed')) {
      entry.element.style.transition = 'none';
      arriving.push(entry.element);
    }
    entry.element.style.transform = `translate(${entry.frame.x}px, ${entry.frame.y}px)`;
    entry.element.classList.add('placed');
  });
  board.style.height = `${masonry.height}px`;
  if (arriving.length > 0) {
    void board.offsetHeight;
    for (const element of arriving) element.style.transition = '';
  }
}

function layoutAll() {
  state.layoutWidth = board.clientWidth;
  state.masonry = new Masonry(state.layoutWidth);
  place(state.items.map((card) => state.byId.get(card.id)));
}

let resizeTimer = null;
new ResizeObserver(() => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    if (board.clientWidth !== state.layoutWidth) layoutAll();
  }, 60);
}).observe(board);

main.addEventListener('scroll', () => {
  if (nearBottom()) loadMore();
}, { passive: true });

// Cards that changed are redrawn in place; cards that left the view go.
function applyChanges(cards) {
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
    const element = makeCard(card);
    entry.element.replaceWith(element);
    entry.card = card;
    entry.element = element;
  }
  if (changed) {
    layoutAll();
    renderSelection();
  }
  refreshMeta();
}

function removeItems(ids, relayout = true) {
  for (const id of ids) {
    const entry = state.byId.get(id);
    if (!entry) continue;
    entry.element.remove();
    state.byId.delete(id);
    state.selected.delete(id);
    if (state.focus === id) state.focus = null;
  }
  state.items = state.items.filter((card) => state.byId.has(card.id));
  if (relayout) {
    layoutAll();
    renderSelection();
    renderStatus();
  }
}

// New and changed items at the top of the view appear without a reload:
// the fresh first page replaces the part of the list it covers.
async function refreshTop() {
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
  if (before === JSON.stringify(fresh) && covered >= 0) return;
  const keep = new Map(state.byId);
  state.items = [...fresh, ...rest];
  state.byId.clear();
  for (const card of state.items) {
    const old = keep.get(card.id);
    if (old && JSON.stringify(old.card) === JSON.stringify(card)) {
      state.byId.set(card.id, old);
      keep.delete(card.id);
    } else {
      state.byId.set(card.id, { card, element: makeCard(card), frame: null });
      if (old) old.element.remove();
      keep.delete(card.id);
    }
  }
  for (const gone of keep.values()) gone.element.remove();
  for (const id of [...state.selected]) if (!state.byId.has(id)) state.selected.delete(id);
  board.replaceChildren(...state.items.map((card) => state.byId.get(card.id).element));
  if (!page.next && covered === state.items.length - 1) {
    state.next = null;
    state.done = true;
  } else if (covered < 0 && state.items.length === fresh.length) {
    state.next = page.next;
    state.done = !page.next;
  }
  layoutAll();
  renderSelection();
  renderStatus();
}

async function poll() {
  try {
    const { stamp } = await api.changes();
    if (state.stamp !== null && stamp !== state.stamp) {
      state.stamp = stamp;
      await Promise.all([refreshMeta(), refreshTop()]);
    }
    state.stamp = stamp;
  } catch {
    // The board may have stopped; the next poll tries again.
  }
}

// ---------- Selection and actions ----------

function renderSelection() {
  for (const [id, entry] of state.byId) {
    entry.element.classList.toggle('selected', state.selected.has(id));
    entry.element.classList.toggle('focused', state.focus === id);
    entry.element.setAttribute('aria-selected', state.selected.has(id) ? 'true' : 'false');
  }
  const ids = [...state.selected];
  if (!ids.length) {
    selectionBar.hidden = true;
    return;
  }
  selectionBar.hidden = false;
  const cards = ids.map((id) => state.byId.get(id)?.card).filter(Boolean);
  const allFavourite = cards.every((card) => card.favourite);
  const allHidden = cards.every((card) => !card.onBoard);
  const inTrash = state.view.filter === 'trash';
  const button = (label, iconName, onclick, extra = '') =>
    h('button', { type: 'button', class: `button button-small ${extra}`.trim(), onclick }, iconName ? icon(iconName) : null, label);
  // replaceChildren would write out a null as text.
  selectionBar.replaceChildren(...[
    h('span', { class: 'selection-count', text: `${plural(ids.length, 'item', 'items')} selected` }),
    inTrash ? null : button(allFavourite ? 'Unfavourite' : 'Favourite', 'star', () => runAction(allFavourite ? 'unfavourite' : 'favourite', ids)),
    inTrash ? null : button('Tag…', 'tag', () => tagSelection(ids)),
    inTrash ? null : button('Add to…', 'folder', () => fileSelection(ids, 'add')),
    inTrash ? null : button('Move to…', 'folder', () => fileSelection(ids, 'move')),
    inTrash ? null : button(allHidden ? 'Show on board' : 'Hide from board', allHidden ? 'eye' : 'eyeOff', () => runAction(allHidden ? 'show' : 'hide', ids)),
    inTrash ? button('Restore', 'restore', () => runAction('restore', ids)) : button('Trash', 'trash', () => runAction('trash', ids)),
    inTrash ? button('Delete permanently', null, () => deleteSelection(ids), 'button-danger') : null,
    h('span', { class: 'spacer' }),
    button('Clear', 'close', () => {
      state.selected.clear();
      renderSelection();
    }, 'button-quiet'),
  ].filter(Boolean));
}

async function runAction(action, ids, extra = {}, message = null) {
  if (!ids.length) return;
  try {
    const result = await api.act(action, ids, extra);
    applyChanges(result.items);
    if (message) toast(message);
  } catch (error) {
    toast(error.message, true);
  }
}

async function tagSelection(ids) {
  const text = await askText({ title: `Tag ${plural(ids.length, 'item', 'items')}`, label: 'Tags, separated by commas', confirm: 'Add tags' });
  if (!text) return;
  const tags = text.split(',').map((tag) => tag.trim()).filter(Boolean);
  if (tags.length) await runAction('tag', ids, { tags }, `Tagged ${plural(ids.length, 'item', 'items')}.`);
}

async function fileSelection(ids, action) {
  const options = state.collections
    .filter((each) => each.id !== state.view.collection || action === 'add')
    .map((each) => ({ value: each.id, label: each.name, detail: each.count.toLocaleString() }));
  options.push({ value: '__new__', label: 'New collection…' });
  const chosen = await choose({ title: action === 'move' ? 'Move to collection' : 'Add to collection', options, confirm: action === 'move' ? 'Move' : 'Add' });
  if (!chosen) return;
  if (chosen === '__new__') {
    const collection = await newCollection();
    if (!collection) return;
    return fileInto(ids, action, collection);
  }
  return fileInto(ids, action, state.collections.find((each) => each.id === chosen));
}

function fileInto(ids, action, collection) {
  const extra = { collection: collection.id };
  if (action === 'move' && state.view.collection) extra.from = state.view.collection;
  return runAction(action, ids, extra, `${action === 'move' ? 'Moved' : 'Added'} to ${collection.name}.`);
}

async function deleteSelection(ids) {
  const sure = await confirmAction({
    title: `Delete ${plural(ids.length, 'item', 'items')} for good?`,
    text: 'They and their files will be removed from the library. This cannot be undone.',
    confirm: 'Delete', danger: true,
  });
  if (!sure) return;
  try {
    const result = await api.act('delete', ids);
    removeItems(ids);
    refreshMeta();
    toast(`Deleted ${plural(result.deleted, 'item', 'items')}.`);
  } catch (error) {
    toast(error.message, true);
  }
}

board.addEventListener('click', (event) => {
  const element = event.target.closest('.card');
  if (!element) {
    if (event.target === board) {
      state.selected.clear();
      renderSelection();
    }
    return;
  }
  const id = element.dataset.id;
  const additive = event.ctrlKey || event.metaKey;
  const ids = state.items.map((card) => card.id);
  state.selected = clicking(id, ids, state.selected, state.anchor, event.shiftKey, additive);
  if (!event.shiftKey) state.anchor = id;
  state.focus = id;
  element.focus({ preventScroll: true });
  renderSelection();
});

board.addEventListener('dblclick', (event) => {
  const element = event.target.closest('.card');
  if (element) openItem(element.dataset.id, ctx);
});

// ---------- Dragging cards onto collections ----------

const CARD_TYPE = 'application/x-stowlet-ids';

board.addEventListener('dragstart', (event) => {
  const element = event.target.closest('.card');
  if (!element) return;
  const id = element.dataset.id;
  const ids = state.selected.has(id) ? [...state.selected] : [id];
  event.dataTransfer.setData(CARD_TYPE, JSON.stringify(ids));
  event.dataTransfer.effectAllowed = 'copyMove';
  document.body.classList.add('dragging-cards');
});
board.addEventListener('dragend', () => document.body.classList.remove('dragging-cards'));

function makeDropTarget(element, onDrop) {
  element.addEventListener('dragover', (event) => {
    if (!event.dataTransfer.types.includes(CARD_TYPE)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    element.classList.add('drop-over');
  });
  element.addEventListener('dragleave', () => element.classList.remove('drop-over'));
  element.addEventListener('drop', (event) => {
    element.classList.remove('drop-over');
    if (!event.dataTransfer.types.includes(CARD_TYPE)) return;
    event.preventDefault();
    event.stopPropagation();
    try {
      const ids = JSON.parse(event.dataTransfer.getData(CARD_TYPE));
      if (Array.isArray(ids)) onDrop(ids.filter((id) => typeof id === 'string'));
    } catch {
      // Not our drag.
    }
  });
}

// ---------- Importing dropped files; export; storage ----------

let fileDragDepth = 0;
const hasFiles = (event) => event.dataTransfer && event.dataTransfer.types.includes('Files');
window.addEventListener('dragenter', (event) => {
  if (!hasFiles(event)) return;
  fileDragDepth += 1;
  dropHint.hidden = false;
});
window.addEventListener('dragleave', (event) => {
  if (!hasFiles(event)) return;
  fileDragDepth = Math.max(0, fileDragDepth - 1);
  if (fileDragDepth === 0) dropHint.hidden = true;
});
window.addEventListener('dragover', (event) => {
  if (hasFiles(event)) event.preventDefault();
});
window.addEventListener('drop', (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  fileDragDepth = 0;
  dropHint.hidden = true;
  uploadFiles([...event.dataTransfer.files]);
});

function pickFiles() {
  fileInput.click();
}

async function uploadFiles(files) {
  if (!files.length) return;
  const collection = state.view.collection;
  const progress = h('div', { class: 'toast toast-progress' });
  toasts.append(progress);
  let added = 0;
  let present = 0;
  const failures = [];
  for (const [index, file] of files.entries()) {
    progress.textContent = `Importing ${index + 1} of ${files.length}: ${file.name}`;
    try {
      const result = await api.importFile(file, collection);
      if (result.added) added += 1;
      else present += 1;
    } catch (error) {
      failures.push(`${file.name}: ${error.message}`);
    }
  }
  progress.remove();
  toast(`Imported ${plural(files.length, 'file', 'files')}: ${added} new, ${present} already in the library${failures.length ? `, ${failures.length} failed` : ''}.`, failures.length > 0);
  for (const failure of failures) toast(failure, true);
  await Promise.all([refreshMeta(), refreshTop()]);
}

async function exportLibrary() {
  const folder = await askText({
    title: 'Export the library',
    label: 'A new folder, by its full path (it must not exist yet)',
    placeholder: '/home/you/Stowlet export',
    confirm: 'Export',
  });
  if (!folder) return;
  const note = toast('Exporting…');
  try {
    const result = await api.exportTo(folder);
    note.remove();
    toast(`Exported to ${result.folder}.`);
  } catch (error) {
    note.remove();
    toast(error.message, true);
  }
}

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
  const bar = h('div', { class: 'usage-bar' }, rows.map((row) => {
    const part = h('span', { class: `usage-part ${row.className}`, title: row.label });
    part.style.width = `${(row.bytes / scale) * 100}%`;
    return part;
  }));
  const body = h('div', { class: 'usage' },
    bar,
    h('table', { class: 'usage-table' }, rows.map((row) => h('tr', {},
      h('td', {}, h('span', { class: `usage-dot ${row.className}` }), row.label),
      h('td', { class: 'numeric', text: formatBytes(row.bytes) }),
      h('td', { class: 'numeric muted', text: row.count === undefined ? '' : plural(row.count, 'file', 'files') }))),
    h('tr', { class: 'usage-total' }, h('td', { text: 'Total' }), h('td', { class: 'numeric', text: formatBytes(usage.total) }), h('td', {}))),
    h('p', { class: 'muted', text: usage.capacity ? `The disk holds ${formatBytes(usage.capacity)}; the library takes ${share(usage.total, usage.capacity)} of it.` : 'The size of the disk is unknown.' }),
    h('p', { class: 'muted usage-root', text: usage.root }));
  showPanel('Storage', body);
}

// ---------- Keyboard ----------

function focusCard(id, extend = false) {
  if (!id) return;
  const ids = state.items.map((card) => card.id);
  state.selected = extend ? clicking(id, ids, state.selected, state.anchor, true, false) : new Set([id]);
  if (!extend) state.anchor = id;
  state.focus = id;
  const entry = state.byId.get(id);
  entry.element.focus({ preventScroll: true });
  entry.element.scrollIntoView({ block: 'nearest' });
  renderSelection();
}

// The neighbour in the masonry: up and down within the column, left and
// right to the card of the next column that is nearest in height.
function neighbour(id, key) {
  const from = state.byId.get(id)?.frame;
  if (!from) return null;
  const middle = from.y + from.height / 2;
  let best = null;
  let bestScore = Infinity;
  for (const [otherId, entry] of state.byId) {
    const frame = entry.frame;
    if (!frame || otherId === id) continue;
    let score = Infinity;
    if (key === 'ArrowDown' && frame.column === from.column && frame.y > from.y) score = frame.y - from.y;
    if (key === 'ArrowUp' && frame.column === from.column && frame.y < from.y) score = from.y - frame.y;
    if ((key === 'ArrowRight' && frame.column === from.column + 1) || (key === 'ArrowLeft' && frame.column === from.column - 1)) {
      score = Math.abs(frame.y + frame.height / 2 - middle);
    }
    if (score < bestScore) {
      bestScore = score;
      best = otherId;
    }
  }
  return best;
}

function trashSelection() {
  const ids = [...state.selected];
  if (!ids.length) return;
  if (state.view.filter === 'trash') deleteSelection(ids);
  else runAction('trash', ids, {}, `Moved ${plural(ids.length, 'item', 'items')} to the trash.`);
}

document.addEventListener('keydown', (event) => {
  if (document.querySelector('dialog[open]')) return;
  if (isOpen()) {
    if (event.key === 'Escape' || (isPreview() && event.key === ' ')) {
      event.preventDefault();
      closeItem();
    }
    return;
  }
  const typing = event.target.closest('input, textarea, select');
  if (typing) {
    if (event.key === 'Escape' && event.target === search) {
      search.blur();
      board.focus();
    }
    return;
  }
  if (event.key === '/') {
    event.preventDefault();
    search.focus();
    search.select();
    return;
  }
  if (event.key === 'Escape') {
    state.selected.clear();
    renderSelection();
    return;
  }
  if (event.key.startsWith('Arrow')) {
    event.preventDefault();
    const next = state.focus ? neighbour(state.focus, event.key) : state.items[0]?.id;
    if (next) focusCard(next, event.shiftKey);
    return;
  }
  if (event.key === 'Enter' && state.focus) {
    event.preventDefault();
    openItem(state.focus, ctx);
  } else if (event.key === ' ' && state.focus) {
    event.preventDefault();
    previewItem(state.byId.get(state.focus).card);
  } else if (event.key === 'Delete' || event.key === 'Backspace') {
    event.preventDefault();
    trashSelection();
  } else if ((event.ctrlKey || event.metaKey) && event.key === 'a') {
    event.preventDefault();
    state.selected = new Set(state.items.map((card) => card.id));
    renderSelection();
  }
});

let searchTimer = null;
search.addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => setView({ q: search.value }), 250);
});

// ---------- Start ----------

renderSidebar();
refreshMeta();
reload();
api.changes().then(({ stamp }) => {
  state.stamp = stamp;
}).catch(() => {});
setInterval(poll, POLL_MS);
