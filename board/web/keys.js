// The keyboard: / to search, Escape to close or clear, arrows to move
// through the masonry (with Shift to extend the selection), Enter to open,
// Space to preview, Delete to trash, Ctrl or Cmd+A to select every card.

import { itemContext, trashSelection } from './actions.js';
import { renderSelection } from './board-selection.js';
import { closeItem, isOpen, isPreview, openItem, previewItem } from './itemview.js';
import { board, search } from './page.js';
import { clicking } from './selection.js';
import { state } from './state.js';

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
    if (
      (key === 'ArrowRight' && frame.column === from.column + 1) ||
      (key === 'ArrowLeft' && frame.column === from.column - 1)
    ) {
      score = Math.abs(frame.y + frame.height / 2 - middle);
    }
    if (score < bestScore) {
      bestScore = score;
      best = otherId;
    }
  }
  return best;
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
    openItem(state.focus, itemContext);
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
