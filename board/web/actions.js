// What the page does to items, by the board's routes: an action on some ids
// (favourite, tag, file, hide, trash, restore...), deleting for good, and
// what the item view needs to hand its own changes back to the board.

import { api } from './api.js';
import { confirmAction } from './dialogs.js';
import { plural } from './dom.js';
import { applyChanges, listingHooks, removeItems } from './listing.js';
import { state } from './state.js';
import { toast } from './toast.js';

export const itemContext = {
  collections: () => state.collections,
  changed: (cards) => applyChanges(cards),
  removed: (ids) => removeItems(ids),
  toast,
};

export async function runAction(action, ids, extra = {}, message = null) {
  if (!ids.length) return;
  try {
    const result = await api.act(action, ids, extra);
    applyChanges(result.items);
    if (message) toast(message);
  } catch (error) {
    toast(error.message, true);
  }
}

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
  const ids = [...state.selected];
  if (!ids.length) return;
  if (state.view.filter === 'trash') deleteSelection(ids);
  else runAction('trash', ids, {}, `Moved ${plural(ids.length, 'item', 'items')} to the trash.`);
}
