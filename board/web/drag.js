// Dragging cards onto the sidebar: a dragged card carries its id, or the
// whole selection when it is selected, under a type of our own, so that
// drops of anything else (files, text, links) are never taken for cards.

import { board } from './page.js';
import { state } from './state.js';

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

export function makeDropTarget(element, onDrop) {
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
