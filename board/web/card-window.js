// The cards in the document: only those near the viewport. Every listed
// card keeps its measured height and its frame in the masonry; its element
// exists while it is within a screen or so of what is shown, and is made
// again when the board scrolls back to it. So the page holds as many nodes
// with 5,000 cards listed as with 100, and a change to one card costs the
// same: heights are measured once per column width, and frames follow from
// them by arithmetic.

import { makeCard } from './cards.js';
import { Masonry } from './masonry.js';
import { board, main } from './page.js';
import { state } from './state.js';

// How far beyond the viewport, above and below, cards are kept in the document.
const MARGIN = 1200;

function decorate(id, element) {
  element.classList.toggle('selected', state.selected.has(id));
  element.classList.toggle('focused', state.focus === id);
  element.setAttribute('aria-selected', state.selected.has(id) ? 'true' : 'false');
}

// Heights of the entries not yet measured at this width, read in one pass:
// their elements are made, sized and put in the document (still hidden
// until placed), and all are read after all are written.
function measure(entries) {
  const unmeasured = entries.filter((entry) => entry.height === null || entry.height === undefined);
  if (!unmeasured.length) return;
  const width = `${state.masonry.columnWidth}px`;
  for (const entry of unmeasured) {
    if (!entry.element) entry.element = makeCard(entry.card);
    entry.element.style.width = width;
    if (!entry.element.isConnected) board.append(entry.element);
  }
  for (const entry of unmeasured) entry.height = entry.element.offsetHeight;
}

// Frames of every listed card from their heights, from the first.
function frameAll() {
  const masonry = new Masonry(state.layoutWidth);
  state.masonry = masonry;
  for (const card of state.items) {
    const entry = state.byId.get(card.id);
    entry.frame = masonry.place(entry.height);
  }
  board.style.height = `${masonry.height}px`;
}

// Frames for entries that follow the ones already placed.
function frameAppended(entries) {
  for (const entry of entries) entry.frame = state.masonry.place(entry.height);
  board.style.height = `${state.masonry.height}px`;
}

function visibleBand() {
  const top = main.scrollTop - board.offsetTop - MARGIN;
  return [top, top + main.clientHeight + 2 * MARGIN];
}

// Makes the elements of cards within the band, and drops the others (the
// focused card's stays, so that keys keep working from it).
export function renderWindow() {
  if (!state.masonry) return;
  const [top, bottom] = visibleBand();
  const width = `${state.masonry.columnWidth}px`;
  const arriving = [];
  state.items.forEach((card, index) => {
    const entry = state.byId.get(card.id);
    const frame = entry.frame;
    const inside = frame && frame.y < bottom && frame.y + frame.height > top;
    if (!inside && card.id !== state.focus) {
      if (entry.element) {
        entry.element.remove();
        entry.element = null;
      }
      return;
    }
    if (!frame) return;
    if (!entry.element) entry.element = makeCard(card);
    const element = entry.element;
    if (element.style.width !== width) element.style.width = width;
    const transform = `translate(${frame.x}px, ${frame.y}px)`;
    if (!element.classList.contains('placed')) {
      // A card's first place is where it appears, not where it glides to.
      element.style.transition = 'none';
      arriving.push(element);
    }
    if (element.style.transform !== transform) element.style.transform = transform;
    element.classList.add('placed');
    decorate(card.id, element);
    // Assistive tools learn the list's size and each card's place in it,
    // though only some cards are in the document.
    element.setAttribute('aria-setsize', String(state.items.length));
    element.setAttribute('aria-posinset', String(index + 1));
    if (!element.isConnected) board.append(element);
  });
  if (arriving.length) {
    void board.offsetHeight;
    for (const element of arriving) element.style.transition = '';
  }
}

// Lays every card out again, measuring all at a new width.
export function layoutAll() {
  const widthChanged = state.layoutWidth !== board.clientWidth || !state.masonry;
  state.layoutWidth = board.clientWidth;
  if (widthChanged) {
    state.masonry = new Masonry(state.layoutWidth);
    for (const entry of state.byId.values()) entry.height = null;
  }
  measure(state.items.map((card) => state.byId.get(card.id)));
  frameAll();
  renderWindow();
}

// Places cards appended at the end of the list.
export function placeAppended(entries) {
  if (!state.masonry || state.layoutWidth !== board.clientWidth) {
    layoutAll();
    return;
  }
  measure(entries);
  frameAppended(entries);
  renderWindow();
}

// After cards changed or left: heights of changed cards are measured again
// and the frames follow; nothing else is measured.
export function relayout() {
  if (!state.masonry) return;
  measure(state.items.map((card) => state.byId.get(card.id)));
  frameAll();
  renderWindow();
}

// The card's element, scrolled into view and made if it was not there.
export function shownElement(id) {
  const entry = state.byId.get(id);
  if (!entry?.frame) return null;
  const top = board.offsetTop + entry.frame.y;
  const bottom = top + entry.frame.height;
  if (top < main.scrollTop + 60) main.scrollTop = Math.max(0, top - 80);
  else if (bottom > main.scrollTop + main.clientHeight) main.scrollTop = bottom - main.clientHeight + 16;
  renderWindow();
  return entry.element;
}

// Marks of the selection and focus on the cards that are in the document.
export function decorateShown() {
  for (const [id, entry] of state.byId) if (entry.element) decorate(id, entry.element);
}

let scheduled = false;
main.addEventListener(
  'scroll',
  () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      renderWindow();
    });
  },
  { passive: true },
);
