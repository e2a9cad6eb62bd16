// The keyboard: / to search, Escape to close or clear, arrows to move
// through the masonry (with Shift to extend the selection), Enter to open,
// Space to preview, Delete to trash, Ctrl or Cmd+A to select every card.
// Backspace never trashes: outside a field it is too easily pressed for
// "back", and Delete is the key that says so.

import { itemContext, trashSelection } from './actions.js';
import { renderSelection } from './board-selection.js';
import { shownElement } from './card-window.js';
import { closeItem, isOpen, isPreview, openItem, previewItem, stepItem, zoomItem } from './itemview.js';
import { board, search } from './page.js';
import { clicking } from './selection.js';
import { state } from './state.js';
import { clearSearch } from './toolbar.js';

// The cards by column, top to bottom: the order in which a range grown with
// Shift and the arrows runs, so that Shift+↓ adds the card below and not
// every card listed between the two.
function columnOrder() {
  const placed = state.items.map((card) => ({ id: card.id, frame: state.byId.get(card.id)?.frame }));
  placed.sort((a, b) => {
    if (!a.frame || !b.frame) return (a.frame ? 0 : 1) - (b.frame ? 0 : 1);
    return a.frame.column - b.frame.column || a.frame.y - b.frame.y;
  });
  return placed.map((each) => each.id);
}

function focusCard(id, extend = false) {
  if (!id) return;
  state.selected = extend ? clicking(id, columnOrder(), state.selected, state.anchor, true, false) : new Set([id]);
  if (!extend) state.anchor = id;
  state.focus = id;
  // The card may be one not in the document yet: scrolled to, it is made.
  shownElement(id)?.focus({ preventScroll: true });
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
      return;
    }
    // Keys meant for a field being edited stay with it.
    if (isPreview() || event.target.closest('input, textarea, select, video')) return;
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      stepItem(event.key === 'ArrowLeft' ? -1 : 1);
    } else if (event.key === '+' || event.key === '=' || event.key === '-') {
      event.preventDefault();
      zoomItem(event.key !== '-');
    }
    return;
  }
  const typing = event.target.closest('input, textarea, select');
  if (typing) {
    if (event.key === 'Escape' && event.target === search) {
      event.preventDefault();
      clearSearch();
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
  } else if (event.key === 'Delete') {
    event.preventDefault();
    trashSelection();
  } else if ((event.ctrlKey || event.metaKey) && event.key === 'a') {
    event.preventDefault();
    state.selected = new Set(state.items.map((card) => card.id));
    renderSelection();
  }
});
