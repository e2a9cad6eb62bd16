// What the board shows and what it holds: the view (filter, collection,
// kind, order, search), the listed cards with their elements and frames,
// the selection, and the sidebar's counts and collections. One shared
// object, so that every part of the page reads the same truth.

export const PAGE = 100;

export const state = {
  view: { filter: 'board', collection: null, kind: '', sort: 'captured', q: '', colour: '' },
  items: [], // cards in order
  byId: new Map(), // id -> { card, element, frame }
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
  failure: null, // why the last page did not load, if it did not
  masonry: null,
  layoutWidth: 0,
};

export const VIEWS = [
  { filter: 'board', label: 'Board', icon: 'board' },
  { filter: 'all', label: 'All items', icon: 'all', count: 'items' },
  { filter: 'favourites', label: 'Favourites', icon: 'star', count: 'favourites' },
  { filter: 'unsorted', label: 'Unsorted', icon: 'unsorted' },
  { filter: 'trash', label: 'Trash', icon: 'trash', count: 'trash' },
];
export const KINDS = [
  { kind: '', label: 'All' },
  { kind: 'photo', label: 'Photos' },
  { kind: 'video', label: 'Videos' },
  { kind: 'post', label: 'Posts' },
  { kind: 'link', label: 'Links' },
  { kind: 'file', label: 'Files' },
];
export const SORTS = [
  { sort: 'captured', label: 'Recently saved' },
  { sort: 'oldest', label: 'First saved' },
  { sort: 'published', label: 'Recently published' },
  { sort: 'title', label: 'Title' },
];

export function currentCollection() {
  return state.collections.find((each) => each.id === state.view.collection) ?? null;
}

export function viewTitle() {
  if (state.view.collection) return currentCollection()?.name ?? 'Collection';
  return VIEWS.find((each) => each.filter === state.view.filter)?.label ?? 'Board';
}

// Whether a card is of the toolbar's kind. A post is what came from a
// service of posts, pictured or not, or a post of text: the server's rule.
function ofKind(card, kind) {
  if (kind === 'post') return (card.source !== 'web' && card.source !== 'local') || card.kind === 'text';
  return card.kind === kind;
}

// Whether a card still belongs in the current view after a change.
export function matchesView(card) {
  const { filter, collection, kind } = state.view;
  if (kind && !ofKind(card, kind)) return false;
  if (filter === 'trash') return card.trashed;
  if (card.trashed) return false;
  if (collection && !card.collections.includes(collection)) return false;
  if (filter === 'board') return card.onBoard;
  if (filter === 'favourites') return card.favourite;
  if (filter === 'unsorted') return card.collections.length === 0;
  return true;
}
