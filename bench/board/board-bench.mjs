// The board's browser benchmark (run by bench/board_bench.cpp, which serves
// the libraries). Prints what it measured as a table: medians, and the
// paired ratios' min / median / max.
//
//   node board-bench.mjs CARD_ADDRESS LARGE_ADDRESS CARDS ROUNDS
//
// LARGE_ADDRESS "-" leaves out the large library's reads.
//
// playwright-core comes from the browser tests' packages.

import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', 'tests', 'board', 'page', 'package.json'));
const { chromium } = require('playwright-core');

const [cardAddress, largeAddress, cardsText, roundsText] = process.argv.slice(2);
const cards = Number(cardsText);
const rounds = Number(roundsText);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

const profile = mkdtempSync(path.join(tmpdir(), 'stowlet-board-bench-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.STOWLET_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  viewport: { width: 1360, height: 900 },
  timeout: 60000,
});

// Scrolls a tab's board until `wanted` cards are listed or the view ends
// (the generated library hides and trashes some of its items).
async function loadCards(page, wanted) {
  const listed = () => page.evaluate(() => Number(document.querySelector('.card')?.getAttribute('aria-setsize') ?? 0));
  for (let tries = 0; tries < 4000; tries += 1) {
    const count = await listed();
    const ended = await page.evaluate(() => document.querySelector('.status-line').textContent === '');
    if (count >= wanted || ended) return count;
    await page.evaluate(() => {
      const main = document.querySelector('.main');
      main.scrollTop = main.scrollHeight;
    });
    await page.waitForTimeout(20);
  }
  throw new Error(`could not load ${wanted} cards`);
}

// One favourite click on the first card shown, from the click to the frame
// drawn after the card shows its new mark.
function clickFavourite(page) {
  return page.evaluate(async () => {
    const main = document.querySelector('.main');
    const shown = [...document.querySelectorAll('.card')].find((card) => {
      const box = card.getBoundingClientRect();
      return box.top >= main.getBoundingClientRect().top + 60 && box.bottom < window.innerHeight;
    });
    shown.click();
    const id = shown.dataset.id;
    const button = [...document.querySelectorAll('.selection-bar button')].find((each) => /Favourite|Unfavourite/.test(each.textContent));
    const wasFavourite = button.textContent.includes('Unfavourite');
    const started = performance.now();
    button.click();
    await new Promise((resolve) => {
      const look = () => {
        const card = document.querySelector(`.card[data-id="${id}"]`);
        const marked = Boolean(card?.querySelector('.mark-favourite'));
        if (card && marked !== wasFavourite) resolve();
        else requestAnimationFrame(look);
      };
      look();
    });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - started;
  });
}

const nodes = (page) => page.evaluate(() => document.getElementsByTagName('*').length);

// Scrolls a tab's board to a share of its height and waits for the cards
// there to be drawn.
async function scrollTo(page, share) {
  await page.evaluate((part) => {
    const main = document.querySelector('.main');
    main.scrollTop = (main.scrollHeight - main.clientHeight) * part;
  }, share);
  await page.waitForTimeout(300);
}
const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[0].toFixed(2)} / ${median(sorted).toFixed(2)} / ${sorted[sorted.length - 1].toFixed(2)}`;
};

try {
  const small = await context.newPage();
  const large = await context.newPage();
  // One sign-in for the browser; the second tab holds the same cookie.
  const origin = new URL(cardAddress).origin;
  for (const [page, where] of [[small, cardAddress], [large, `${origin}/`]]) {
    await page.goto(where);
    await page.waitForSelector('.card.placed');
    // All items: the board's own view leaves out the hidden ones.
    await page.click('.view-link[data-filter="all"]');
    await page.waitForFunction(() => document.querySelector('.view-heading')?.textContent === 'All items');
    await page.waitForSelector('.card.placed');
  }
  const smallListed = await loadCards(small, 100);
  const largeListed = await loadCards(large, cards);
  await small.evaluate(() => { document.querySelector('.main').scrollTop = 0; });
  const smallNodes = await nodes(small);
  // The same click at the top of the long board, in its middle and at its
  // end: what is drawn, and what a change costs, must not grow as the person
  // scrolls.
  const depths = [['top', 0], ['middle', 0.5], ['end', 1]];
  const smallTimes = [];
  const atDepth = [];
  for (const [name, share] of depths) {
    await scrollTo(large, share);
    const largeNodes = await nodes(large);
    const largeTimes = [];
    const ratios = [];
    // Paired: each round clicks once in each tab, the order alternating.
    for (let round = 0; round < rounds; round += 1) {
      const order = round % 2 ? [large, small] : [small, large];
      const took = new Map();
      for (const page of order) {
        await page.bringToFront();
        took.set(page, await clickFavourite(page));
      }
      smallTimes.push(took.get(small));
      largeTimes.push(took.get(large));
      ratios.push(took.get(large) / took.get(small));
    }
    atDepth.push({ name, largeNodes, largeTimes, ratios });
  }
  const rows = [
    ['favourite click, 100 cards loaded', ms(median(smallTimes))],
    ['page nodes, 100 cards loaded', String(smallNodes)],
  ];
  for (const { name, largeNodes, largeTimes, ratios } of atDepth) {
    rows.push([`favourite click, ${largeListed} cards loaded, at the ${name}`, ms(median(largeTimes))]);
    rows.push(['  paired ratio to 100 cards, min / median / max (goal ≤ 1.2)', spread(ratios)]);
    rows.push([`page nodes, ${largeListed} cards loaded, at the ${name}`, String(largeNodes)]);
  }
  // The side bar's reads and a page during a search, on the large library.
  if (largeAddress !== '-') await measureReads(context, rows);
  console.log(`\n${smallListed} and ${largeListed} cards, ${rounds} paired rounds at each place\n`);
  for (const [name, value] of rows) console.log(`${name.padEnd(66)} ${value}`);
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

async function measureReads(context, rows) {
  const reads = await context.newPage();
  await reads.goto(largeAddress);
  await reads.waitForSelector('.card.placed', { timeout: 120000 });
  const timing = await reads.evaluate(async (count) => {
    const timed = async (address, options) => {
      const started = performance.now();
      const response = await fetch(address, { cache: 'no-store', ...options });
      await response.text();
      return performance.now() - started;
    };
    const token = document.querySelector('meta[name="stowlet-request-token"]').content;
    const change = async () => {
      const page = await (await fetch('/api/items?limit=1', { cache: 'no-store' })).json();
      const card = page.items[0];
      await fetch('/api/items/actions', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Stowlet-Token': token },
        body: JSON.stringify({ action: card.favourite ? 'unfavourite' : 'favourite', ids: [card.id] }),
      });
    };
    const out = { letters: {}, counts: [], collections: [], countsChanged: [], collectionsChanged: [], alone: [], during: [], search: [] };
    for (let round = 0; round < count; round += 1) {
      out.counts.push(await timed('/api/counts'));
      out.collections.push(await timed('/api/collections'));
    }
    for (let round = 0; round < Math.min(count, 5); round += 1) {
      await change();
      out.countsChanged.push(await timed('/api/counts'));
      out.collectionsChanged.push(await timed('/api/collections'));
    }
    // The slowest of a few one-letter searches is the one run beside a page.
    let letter = 'filter=all&sort=captured&q=e';
    let slowest = 0;
    for (const sort of ['captured', 'oldest', 'published', 'title']) {
      for (const filter of ['all', 'board']) {
        for (const each of ['a', 'e', 'q', 'x', 'z']) {
          const query = `filter=${filter}&sort=${sort}&q=${each}`;
          const took = await timed(`/api/items?limit=100&${query}`);
          out.letters[query] = took;
          if (took > slowest) [letter, slowest] = [query, took];
        }
      }
    }
    out.letter = letter;
    for (let round = 0; round < Math.min(count, 5); round += 1) {
      out.alone.push(await timed('/api/items?filter=all&sort=captured&limit=100'));
      const searchStarted = performance.now();
      const search = fetch(`/api/items?limit=100&${letter}`, { cache: 'no-store' }).then((r) => r.text());
      await new Promise((resolve) => setTimeout(resolve, 30));
      out.during.push(await timed('/api/items?filter=all&sort=captured&limit=100'));
      await search;
      out.search.push(performance.now() - searchStarted);
    }
    return out;
  }, rounds);

  rows.push(
    ['/api/counts, library unchanged', ms(median(timing.counts))],
    ['/api/collections, library unchanged', ms(median(timing.collections))],
    ['/api/counts, just after a change', ms(median(timing.countsChanged))],
    ['/api/collections, just after a change', ms(median(timing.collectionsChanged))],
    ['first page alone', ms(median(timing.alone))],
    ['first page during a one-letter search', ms(median(timing.during))],
    ['  ratio (goal ≤ 2)', (median(timing.during) / median(timing.alone)).toFixed(2)],
    [`the slowest one-letter search (${timing.letter})`, ms(median(timing.search))],
    ['  of sorts × board/all × a e q x z, each once', Object.values(timing.letters).map((each) => each.toFixed(0)).join(' ')],
  );
}
