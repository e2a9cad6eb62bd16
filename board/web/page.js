// The page's frame: sidebar, toolbar, inbox strip, selection bar, the board
// and its status line, toasts, the drop hint and the hidden file input. Only
// elements here; each part of the page attaches its own behaviour to them.

import { h, icon } from './dom.js';
import { KINDS, SORTS } from './state.js';

export const viewList = h('nav', { class: 'views', 'aria-label': 'Views' });
export const collectionList = h('ul', { class: 'collections', 'aria-label': 'Collections' });
export const newCollectionButton = h(
  'button',
  { type: 'button', class: 'icon-button', title: 'New collection', 'aria-label': 'New collection' },
  icon('plus'),
);
export const importButton = h('button', { type: 'button', class: 'side-button' }, icon('upload'), 'Import files');
export const exportButton = h('button', { type: 'button', class: 'side-button' }, icon('export'), 'Export');
export const storageButton = h('button', { type: 'button', class: 'side-button' }, icon('disk'), 'Storage');
const sidebar = h(
  'aside',
  { class: 'sidebar' },
  h(
    'div',
    { class: 'brand' },
    h('img', { src: '/assets/icon.svg', alt: '', class: 'brand-icon' }),
    h('span', { text: 'Stowlet' }),
  ),
  viewList,
  h('div', { class: 'section-title' }, h('span', { text: 'Collections' }), newCollectionButton),
  collectionList,
  h('div', { class: 'sidebar-foot' }, importButton, exportButton, storageButton),
);

export const search = h('input', {
  type: 'search',
  class: 'search',
  placeholder: 'Search',
  'aria-label': 'Search',
  autocomplete: 'off',
  spellcheck: 'false',
});
export const kindBar = h(
  'div',
  { class: 'segmented', role: 'group', 'aria-label': 'Kind' },
  KINDS.map((each) =>
    h('button', { type: 'button', class: 'segment', dataset: { kind: each.kind }, text: each.label }),
  ),
);
export const sortSelect = h(
  'select',
  { class: 'sort', 'aria-label': 'Order' },
  SORTS.map((each) => h('option', { value: each.sort, text: each.label })),
);
export const heading = h('h1', { class: 'view-heading' });
export const menuButton = h(
  'button',
  { type: 'button', class: 'icon-button menu-button', title: 'Views and collections', 'aria-label': 'Menu' },
  icon('all'),
);
const toolbar = h(
  'header',
  { class: 'toolbar' },
  menuButton,
  heading,
  h('label', { class: 'search-box' }, icon('search'), search, h('kbd', { text: '/' })),
  kindBar,
  sortSelect,
);

export const inboxStrip = h('div', { class: 'inbox', hidden: true });
export const selectionBar = h('div', { class: 'selection-bar', hidden: true });
export const board = h('section', { class: 'board', tabindex: '0', 'aria-label': 'Items' });
export const statusLine = h('div', { class: 'status-line' });
export const main = h('main', { class: 'main' }, toolbar, inboxStrip, selectionBar, board, statusLine);
export const toasts = h('div', { class: 'toasts', role: 'status', 'aria-live': 'polite' });
export const dropHint = h(
  'div',
  { class: 'drop-hint', hidden: true },
  h('div', {}, icon('upload', 'icon-large'), h('p', { text: 'Drop files to add them to the library' })),
);
export const fileInput = h('input', { type: 'file', multiple: true, hidden: true });

// Puts the frame into the document.
export function showPage() {
  document.body.append(h('div', { class: 'app' }, sidebar, main), toasts, dropHint, fileInput);
}
