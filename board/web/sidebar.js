// The sidebar's views and collections, and the heading and toolbar marks
// that follow the view: switching views, reading the counts, collections
// and inbox again, and creating, renaming and deleting collections.

import { runAction } from './actions.js';
import { api } from './api.js';
import { askText, confirmAction } from './dialogs.js';
import { h, icon } from './dom.js';
import { makeDropTarget } from './drag.js';
import { renderInbox } from './inbox.js';
import { reload } from './listing.js';
import { collectionList, heading, kindBar, newCollectionButton, sortSelect, viewList } from './page.js';
import { VIEWS, state, viewTitle } from './state.js';
import { toast } from './toast.js';

export function setView(change) {
  Object.assign(state.view, change);
  renderSidebar();
  reload();
}

export function renderSidebar() {
  viewList.replaceChildren(
    ...VIEWS.map((each) => {
      const active = !state.view.collection && state.view.filter === each.filter;
      const count = each.count ? state.counts[each.count] : null;
      const button = h(
        'button',
        {
          type: 'button',
          class: `view-link${active ? ' active' : ''}`,
          dataset: { filter: each.filter },
          'aria-current': active ? 'page' : null,
          onclick: () => setView({ filter: each.filter, collection: null }),
        },
        icon(each.icon),
        h('span', { class: 'label', text: each.label }),
        count !== null && count !== undefined ? h('span', { class: 'count', text: count.toLocaleString() }) : null,
      );
      const action = { favourites: 'favourite', trash: 'trash', board: 'show' }[each.filter];
      if (action) makeDropTarget(button, (ids) => runAction(action, ids));
      return button;
    }),
  );
  collectionList.replaceChildren(
    ...state.collections.map((collection) => {
      const active = state.view.collection === collection.id;
      const row = h(
        'li',
        { class: `collection${active ? ' active' : ''}`, dataset: { id: collection.id } },
        h(
          'button',
          {
            type: 'button',
            class: 'collection-link',
            'aria-current': active ? 'page' : null,
            onclick: () => setView({ filter: 'all', collection: collection.id }),
          },
          icon('folder'),
          h('span', { class: 'label', text: collection.name }),
          h('span', { class: 'count', text: collection.count.toLocaleString() }),
        ),
        h(
          'span',
          { class: 'collection-tools' },
          h(
            'button',
            {
              type: 'button',
              class: 'icon-button',
              title: 'Rename',
              'aria-label': `Rename ${collection.name}`,
              onclick: () => renameCollection(collection),
            },
            icon('pencil'),
          ),
          h(
            'button',
            {
              type: 'button',
              class: 'icon-button',
              title: 'Delete',
              'aria-label': `Delete ${collection.name}`,
              onclick: () => deleteCollection(collection),
            },
            icon('trash'),
          ),
        ),
      );
      makeDropTarget(row, (ids) =>
        runAction('add', ids, { collection: collection.id }, `Added to ${collection.name}.`),
      );
      return row;
    }),
  );
  if (!state.collections.length) {
    collectionList.append(h('li', { class: 'collection-empty', text: 'Drop cards on a collection to file them.' }));
  }
  heading.textContent = viewTitle();
  document.title = `${viewTitle()} · Stowlet`;
  for (const segment of kindBar.children) segment.classList.toggle('active', segment.dataset.kind === state.view.kind);
  sortSelect.value = state.view.sort;
}

export async function refreshMeta() {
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

export async function newCollection(ids = null) {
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
    confirm: 'Delete collection',
    danger: true,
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

newCollectionButton.addEventListener('click', () => newCollection());
