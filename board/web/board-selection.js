// Selecting cards on the board: clicks by the click-selection rules, the
// marks on selected and focused cards, and the bar of bulk actions over the
// selection with its dialogs for tags and collections.

import { deleteSelection, itemContext, runAction } from './actions.js';
import { decorateShown } from './card-window.js';
import { askText, choose } from './dialogs.js';
import { h, icon, plural } from './dom.js';
import { openItem } from './itemview.js';
import { board, selectionBar } from './page.js';
import { clicking } from './selection.js';
import { newCollection } from './sidebar.js';
import { state } from './state.js';

export function renderSelection() {
  decorateShown();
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
    h(
      'button',
      { type: 'button', class: `button button-small ${extra}`.trim(), onclick },
      iconName ? icon(iconName) : null,
      label,
    );
  // replaceChildren would write out a null as text.
  selectionBar.replaceChildren(
    ...[
      h('span', { class: 'selection-count', text: `${plural(ids.length, 'item', 'items')} selected` }),
      inTrash
        ? null
        : button(allFavourite ? 'Unfavourite' : 'Favourite', 'star', () =>
            runAction(allFavourite ? 'unfavourite' : 'favourite', ids),
          ),
      inTrash ? null : button('Tag…', 'tag', () => tagSelection(ids)),
      inTrash ? null : button('Add to…', 'folder', () => fileSelection(ids, 'add')),
      inTrash ? null : button('Move to…', 'folder', () => fileSelection(ids, 'move')),
      inTrash
        ? null
        : button(allHidden ? 'Show on board' : 'Hide from board', allHidden ? 'eye' : 'eyeOff', () =>
            runAction(allHidden ? 'show' : 'hide', ids),
          ),
      inTrash
        ? button('Restore', 'restore', () => runAction('restore', ids))
        : button('Trash', 'trash', () => runAction('trash', ids)),
      inTrash ? button('Delete permanently', null, () => deleteSelection(ids), 'button-danger') : null,
      h('span', { class: 'spacer' }),
      button(
        'Clear',
        'close',
        () => {
          state.selected.clear();
          renderSelection();
        },
        'button-quiet',
      ),
    ].filter(Boolean),
  );
}

async function tagSelection(ids) {
  const text = await askText({
    title: `Tag ${plural(ids.length, 'item', 'items')}`,
    label: 'Tags, separated by commas',
    confirm: 'Add tags',
  });
  if (!text) return;
  const tags = text
    .split(',')
    .map((tag) => tag.trim())
    .filter(Boolean);
  if (tags.length) await runAction('tag', ids, { tags }, `Tagged ${plural(ids.length, 'item', 'items')}.`);
}

async function fileSelection(ids, action) {
  const options = state.collections
    .filter((each) => each.id !== state.view.collection || action === 'add')
    .map((each) => ({ value: each.id, label: each.name, detail: each.count.toLocaleString() }));
  options.push({ value: '__new__', label: 'New collection…' });
  const chosen = await choose({
    title: action === 'move' ? 'Move to collection' : 'Add to collection',
    options,
    confirm: action === 'move' ? 'Move' : 'Add',
  });
  if (!chosen) return;
  if (chosen === '__new__') {
    const collection = await newCollection();
    if (!collection) return;
    return fileInto(ids, action, collection);
  }
  return fileInto(
    ids,
    action,
    state.collections.find((each) => each.id === chosen),
  );
}

function fileInto(ids, action, collection) {
  const extra = { collection: collection.id };
  if (action === 'move' && state.view.collection) extra.from = state.view.collection;
  return runAction(action, ids, extra, `${action === 'move' ? 'Moved' : 'Added'} to ${collection.name}.`);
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
  if (element) openItem(element.dataset.id, itemContext);
});
