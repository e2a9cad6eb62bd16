// The static board's browser benchmark (run by bench/static_board_bench.cpp):
// an export's index.html opened from its folder, and the served board of the
// same library, alternately first, each round in a new tab. Measures when
// the first card is placed (from the start of the navigation) and how long a
// search takes to show its cards after the field's typing pause. Prints
// min/median/max of each and of the paired ratios.
//
//   node static-board-bench.mjs STATIC_INDEX BOARD_SIGN_IN_ADDRESS ROUNDS

import { pathToFileURL } from 'node:url';

// The browser tests' way to open Chromium, with their playwright-core.
import { openBrowser } from '../../tests/board/page/browser.mjs';

const [staticIndex, signIn, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
// The search field waits this long after the last key before it asks.
const TYPING_PAUSE = 250;
const WORD = 'harbour';

const browser = await openBrowser('stowlet-static-bench');
const { context } = browser;
// The moment the first card is placed, seen from inside the page.
await context.addInitScript(() => {
  new MutationObserver((changes, observer) => {
    if (document.querySelector('.card.placed')) {
      window.firstCardAt = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
});

let boardAddress = signIn;
async function measure(address) {
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.firstCardAt !== undefined, null, { polling: 'raf', timeout: 30000 });
  const firstCard = await page.evaluate(() => window.firstCardAt);
  if (address === signIn) boardAddress = new URL(page.url()).origin + '/';
  await page.waitForTimeout(300);
  const started = await page.evaluate((word) => {
    const field = document.querySelector('.search');
    field.value = word;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return performance.now();
  }, WORD);
  await page.waitForFunction(
    (word) => {
      const first = document.querySelector('.card.placed');
      return first && document.querySelector('.search').value === word && first.textContent.toLowerCase().includes(word)
        && document.querySelector('.view-heading');
    },
    WORD,
    { polling: 'raf', timeout: 30000 },
  );
  const shown = await page.evaluate(() => performance.now());
  await page.close();
  return { firstCard, search: shown - started - TYPING_PAUSE };
}

const spread = (name, values, unit) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  const digits = unit === 'x' ? 2 : 0;
  console.log(
    `${name.padEnd(40)} ${sorted[0].toFixed(digits)} ${median.toFixed(digits)} ${sorted.at(-1).toFixed(digits)} ${unit}`,
  );
};

try {
  const staticRuns = [];
  const boardRuns = [];
  for (let round = 0; round < rounds; round += 1) {
    if (round % 2 === 0) {
      staticRuns.push(await measure(pathToFileURL(staticIndex).href));
      boardRuns.push(await measure(boardAddress));
    } else {
      boardRuns.push(await measure(boardAddress));
      staticRuns.push(await measure(pathToFileURL(staticIndex).href));
    }
  }
  console.log('                                         min median max');
  spread('static board: first card', staticRuns.map((run) => run.firstCard), 'ms');
  spread('served board: first card (reference)', boardRuns.map((run) => run.firstCard), 'ms');
  spread('first card ratio', staticRuns.map((run, i) => run.firstCard / boardRuns[i].firstCard), 'x');
  spread(`static board: search "${WORD}"`, staticRuns.map((run) => run.search), 'ms');
  spread(`served board: search "${WORD}" (reference)`, boardRuns.map((run) => run.search), 'ms');
  spread('search ratio', staticRuns.map((run, i) => run.search / boardRuns[i].search), 'x');
} finally {
  await browser.close();
}
