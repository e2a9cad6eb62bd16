// What the page does to items, by the board's routes: an action on some ids
// (favourite, tag, file, hide, trash, restore...), deleting for good, and
// what the item view needs to hand its own changes back to the board.

import { api } from './api.js';
import { confirmAction } from './dialogs.js';
import { plural } from './dom.js';
import { applyChanges, listingHooks, reload, removeItems } from './listing.js';
import { state } from './state.js';
import { toast } from './toast.js';

export const itemContext = {
  collections: () => state.collections,
  changed: (cards) => applyChanges(cards),
  removed: (ids) => removeItems(ids),
  // The listed card `step` places from `id`, for ← and → in the item view.
  neighbour(id, step) {
    const index = state.items.findIndex((card) => card.id === id);
    if (index < 0) return null;
    return state.items[index + step]?.id ?? null;
  },
  toast,
};

// What takes back `action` on `ids`, from the cards as they were before it;
// null for actions that need no undo (favourites and tags are one click to
// reverse where they are shown).
function undoFor(action, ids, extra) {
  const items = plural(ids.length, 'item', 'items');
  if (action === 'trash') return () => takeBack([['restore', ids, null]], `Restored ${items} from the trash.`);
  if (action === 'hide') return () => takeBack([['show', ids, null]], `${items} back on the board.`);
  if (action === 'show') return () => takeBack([['hide', ids, null]], `${items} hidden from the board again.`);
  if (action !== 'move') return null;
  // Each card goes back to the collections it was in, and leaves the one it
  // was moved to unless it was already there.
  const before = new Map(ids.map((id) => [id, [...(state.byId.get(id)?.card.collections ?? [])]]));
  return () => {
    const steps = [];
    const leaving = ids.filter((id) => !before.get(id).includes(extra.collection));
    if (leaving.length) steps.push(['remove', leaving, extra.collection]);
    const held = new Map();
    for (const [id, collections] of before) {
      for (const collection of collections) {
        if (collection === extra.collection) continue;
        if (!held.has(collection)) held.set(collection, []);
        held.get(collection).push(id);
      }
    }
    for (const [collection, members] of held) steps.push(['add', members, collection]);
    return takeBack(steps, `${items} back where ${ids.length === 1 ? 'it was' : 'they were'}.`);
  };
}

// Runs the steps that undo a change, then reads the view again: cards that
// left it come back in their places. `said`: what the note says was undone.
async function takeBack(steps, said) {
  try {
    for (const [step, members, collection] of steps) {
      await api.act(step, members, collection ? { collection } : {});
    }
    reload();
    listingHooks.changed();
    toast(said);
  } catch (error) {
    toast(error.message, true);
  }
}

export async function runAction(action, ids, extra = {}, message = null) {
  if (!ids.length) return;
  const undo = undoFor(action, ids, extra);
  try {
    const result = await api.act(action, ids, extra);
    applyChanges(result.items);
    if (message) toast(message, false, undo);
    else if (undo) toast(`${DONE[action]} ${plural(ids.length, 'item', 'items')}.`, false, undo);
  } catch (error) {
    toast(error.message, true);
  }
}

const DONE = { trash: 'Trashed', hide: 'Hid', show: 'Showed', move: 'Moved' };

export async function deleteSelection(ids) {
  const sure = await confirmAction({
    title: `Delete ${plural(ids.length, 'item', 'items')} for good?`,
    text: 'They and their files will be removed from the library. This cannot be undone.',
    confirm: 'Delete',
    danger: true,
  });
  if (!sure) return;
  try {
    const result = await api.act('delete', ids);
    removeItems(ids);
    listingHooks.changed();
    toast(`Deleted ${plural(result.deleted, 'item', 'items')}.`);
  } catch (error) {
    toast(error.message, true);
  }
}

export function trashSelection() {
  // Only cards shown in this view: a selection never reaches what is hidden.
  const ids = [...state.selected].filter((id) => state.byId.has(id));
  if (!ids.length) return;
  if (state.view.filter === 'trash') deleteSelection(ids);
  else runAction('trash', ids, {}, `Moved ${plural(ids.length, 'item', 'items')} to the trash.`);
}
