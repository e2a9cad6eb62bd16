// The toolbar's colour swatches: one click lists only the items with a
// picture of that colour, a second click on it lists all again. The names
// are those the library gives the colours of pictures.

import { h } from './dom.js';
import { kindBar } from './page.js';
import { setView } from './sidebar.js';
import { state } from './state.js';

const COLOURS = [
  ['red', '#d0312d'],
  ['orange', '#f08a24'],
  ['yellow', '#f4d03f'],
  ['green', '#3fa34d'],
  ['teal', '#1a9e9a'],
  ['blue', '#2e6fd8'],
  ['purple', '#7d4cb8'],
  ['pink', '#f07ab0'],
  ['brown', '#7b4a2a'],
  ['beige', '#e3d3b0'],
  ['white', '#f7f7f5'],
  ['grey', '#8c8c8c'],
  ['black', '#1a1a1a'],
];

const bar = h(
  'div',
  { class: 'colour-filter', role: 'group', 'aria-label': 'Colour' },
  COLOURS.map(([name, hex]) => {
    const swatch = h('button', {
      type: 'button',
      class: 'colour-swatch',
      title: name,
      'aria-label': name,
      'aria-pressed': 'false',
      dataset: { colour: name },
      onclick: () => choose(name),
    });
    // Through the style object: the page's policy refuses style attributes.
    swatch.style.backgroundColor = hex;
    return swatch;
  }),
);

function choose(name) {
  setView({ colour: state.view.colour === name ? '' : name });
  for (const swatch of bar.children) {
    swatch.setAttribute('aria-pressed', String(swatch.dataset.colour === state.view.colour));
  }
}

kindBar.after(bar);
