// Answers the board's own rules, as the page runs them, for a table of cases:
// the masonry of board/web/masonry.js and the clicks of
// board/web/selection.js. BoardRulesAgreementTest.cpp writes the cases,
// runs this script and compares its answers with the library's.
//
//   node board-rules.mjs CASES.json  > ANSWERS.json
//
// JSON has no non-finite numbers, so both sides write them as the strings
// "Infinity", "-Infinity" and "NaN".

import { readFileSync } from 'node:fs';

import { Masonry } from '../../board/web/masonry.js';
import { clicking } from '../../board/web/selection.js';

const number = (value) => (typeof value === 'string' ? Number(value) : value);
const written = (value) => (Number.isFinite(value) ? value : String(value));

const cases = JSON.parse(readFileSync(process.argv[2], 'utf8'));

// A case whose rules throw answers its error, so that the others still count.
function answer(compute) {
  try {
    return compute();
  } catch (error) {
    return { error: String(error) };
  }
}

const masonry = cases.masonry.map((each) =>
  answer(() => {
    const layout = new Masonry(number(each.viewport), {
      targetWidth: number(each.target),
      inset: number(each.inset),
      gap: number(each.gap),
    });
    // One card at a time, as the page places them while pages arrive.
    const frames = each.heights.map((height) => {
      const frame = layout.place(number(height));
      return [frame.x, frame.y, frame.width, frame.height].map(written);
    });
    return { columnCount: layout.columnCount, columnWidth: written(layout.columnWidth), frames };
  }),
);

// The page moves the anchor to the clicked card on every click without the
// range modifier (board-selection.js), and so does the test's C++ side.
const selection = cases.selection.map((each) =>
  answer(() => {
    let selected = new Set(each.selected);
    let anchor = each.anchor;
    return each.clicks.map((click) => {
      selected = clicking(click.id, each.ids, selected, anchor, click.shift, click.ctrl);
      if (!click.shift) anchor = click.id;
      return [...selected].sort();
    });
  }),
);

process.stdout.write(JSON.stringify({ masonry, selection }));
