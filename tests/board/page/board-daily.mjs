// Drives the board in headless Chromium through what people do every day
// and what went wrong doing it; prints one JSON line of what it saw, which
// tests/board/BoardDailyUseTest.cpp judges. Exits non-zero when the page
// cannot be driven at all.
//
//   node board-daily.mjs ADDRESS ARTIFACT_FOLDER STOWLET LIBRARY OLDEST_ID
//
// OLDEST_ID is trashed through the command line once every card is loaded:
// it lies past the first page and must still leave the board.

import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { openBrowser } from './browser.mjs';

const [address, artifacts, stowlet, library, oldestID] = process.argv.slice(2);
if (!oldestID) {
  console.error('usage: node board-daily.mjs ADDRESS ARTIFACT_FOLDER STOWLET LIBRARY OLDEST_ID');
  process.exit(2);
}

const browser = await openBrowser('stowlet-board-daily');
const { context } = browser;
const seen = { failed: {} };
// Each behaviour is its own step: one that fails is recorded and the next
// goes on from a fresh view, so a single run tells every fault apart.
async function step(name, page, body) {
  try {
    await body();
  } catch (error) {
    seen.failed[name] = error.message.split('\n')[0];
    await page.keyboard.press('Escape').catch(() => {});
    await page.reload().catch(() => {});
    await page.waitForSelector('.card.placed').catch(() => {});
  }
}
// The cards listed, whether or not each is in the document now: the board
// keeps only those near the viewport, and tells every card the list's size.
const listedScript = () => Number(document.querySelector('.card')?.getAttribute('aria-setsize') ?? 0);
const cardCount = (page) => page.evaluate(listedScript);
// Scrolls to the end of the board until every card of the view is listed.
async function loadAll(page) {
  for (let tries = 0; tries < 40; tries += 1) {
    await page.evaluate(() => {
      const main = document.querySelector('.main');
      main.scrollTop = main.scrollHeight;
    });
    await page.waitForTimeout(100);
    if (await page.evaluate(() => document.querySelector('.status-line').textContent === '')) break;
  }
  await page.evaluate(() => {
    document.querySelector('.main').scrollTop = 0;
  });
}
const shoot = (page, name) => page.screenshot({ path: path.join(artifacts, name) });
try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(5000);
  await page.goto(address);
  await page.waitForSelector('.card.placed');
  await page.waitForFunction(() => document.querySelectorAll('.collection').length === 3);

  await step('order', page, async () => {
    seen.collectionOrder = await page.evaluate(() =>
      [...document.querySelectorAll('.collection .label')].map((label) => label.textContent));
    // A post saved without a title is named by its author, not its host.
    const post = page.locator('.card', { hasText: 'analytical engine' });
    seen.postLabel = await post.locator('.card-source').innerText();
    const pagePost = page.locator('.card', { hasText: 'ship in port' });
    seen.pagePostLabel = await pagePost.locator('.card-source').innerText();
    seen.postShowsHost = /x\.com|instagram\.com/.test((await post.innerText()) + (await pagePost.innerText()));
  });

  await step('load', page, async () => {
    // Every card loaded: scroll to the end.
    for (let tries = 0; tries < 20; tries += 1) {
      await page.evaluate(() => { const main = document.querySelector('.main'); main.scrollTop = main.scrollHeight; });
      await page.waitForTimeout(150);
      if (await page.evaluate(() => document.querySelector('.status-line').textContent === '')) break;
    }
    seen.allCards = await cardCount(page);
    await page.evaluate(() => { document.querySelector('.main').scrollTop = 0; });
  });

  await step('escape', page, async () => {
    // Esc in the search box lifts the filter too.
    await page.keyboard.press('/');
    await page.keyboard.type('analytical');
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 1 && document.querySelector('.card').getAttribute('aria-setsize') === '1');
    await page.keyboard.press('Escape');
    await page.waitForFunction((count) => Number(document.querySelector('.card')?.getAttribute('aria-setsize')) >= Math.min(count, 100), seen.allCards);
    seen.afterEscape = await cardCount(page);
    for (let tries = 0; tries < 20 && seen.afterEscape < seen.allCards; tries += 1) {
      await page.evaluate(() => { const main = document.querySelector('.main'); main.scrollTop = main.scrollHeight; });
      await page.waitForTimeout(150);
      seen.afterEscape = await cardCount(page);
    }
    await page.evaluate(() => { document.querySelector('.main').scrollTop = 0; });
  });

  await step('keys and undo', page, async () => {
    // Backspace outside a field leaves the selection alone; Delete trashes it,
    // and the toast's Undo brings it back.
    await page.locator('.card', { hasText: 'Post number 129' }).click();
    await page.keyboard.press('Backspace');
    await page.waitForTimeout(300);
    seen.afterBackspace = await cardCount(page);
    await page.keyboard.press('Delete');
    await page.waitForFunction((count) => Number(document.querySelector('.card')?.getAttribute('aria-setsize')) === count - 1, seen.allCards);
    seen.afterDelete = await cardCount(page);
    await page.locator('.toast-undo').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.card')].some((card) => card.textContent.includes('Post number 129')));
    const toastTexts = () => page.evaluate(() => [...document.querySelectorAll('.toast')].map((each) => each.textContent));
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((each) => each.textContent.startsWith('Restored')));
    seen.trashUndoneSaid = (await toastTexts()).find((text) => text.startsWith('Restored'));
    for (let tries = 0; tries < 20; tries += 1) {
      await page.evaluate(() => { const main = document.querySelector('.main'); main.scrollTop = main.scrollHeight; });
      await page.waitForTimeout(150);
      if ((await cardCount(page)) >= seen.allCards) break;
    }
    seen.afterUndo = await cardCount(page);
    await page.evaluate(() => { document.querySelector('.main').scrollTop = 0; });
  });

  await step('move and hide undone', page, async () => {
    // Moved into a collection, then undone: the item is in none again.
    const card = page.locator('.card', { hasText: 'ship in port' });
    const id = await card.getAttribute('data-id');
    const collectionsOf = () =>
      page.evaluate(async (itemID) => (await (await fetch(`/api/items/${itemID}`)).json()).collections, id);
    await card.click();
    await page.click('.selection-bar button:has-text("Move to…")');
    await page.locator('dialog[open] .choice', { hasText: 'Trips' }).dblclick();
    await page.waitForFunction(async (itemID) => (await (await fetch(`/api/items/${itemID}`)).json()).collections.length === 1, id);
    await page.locator('.toast-undo').last().click();
    await page.waitForFunction(async (itemID) => (await (await fetch(`/api/items/${itemID}`)).json()).collections.length === 0, id);
    seen.moveUndone = (await collectionsOf()).length === 0;
    // Hidden from the board, then undone: back on the board.
    await page.locator('.card', { hasText: 'ship in port' }).click();
    await page.click('.selection-bar button:has-text("Hide from board")');
    await page.waitForFunction(() => ![...document.querySelectorAll('.card')].some((each) => each.textContent.includes('ship in port')));
    await page.locator('.toast-undo').last().click();
    await page.waitForSelector('.card:has-text("ship in port")');
    seen.hideUndone = true;
    await page.waitForSelector('.toast:has-text("back on the board")');
    seen.hideUndoneSaid = await page.locator('.toast:has-text("back on the board")').last().innerText();
    // A quick run of changes shows the newest few notes, not a column of them.
    for (let i = 0; i < 4; i += 1) {
      await page.locator('.card').first().click();
      await page.click('.selection-bar button:has-text("Hide from board")');
      await page.locator('.toast-undo').last().click();
    }
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].at(-1)?.textContent.includes('back on the board'));
    seen.toastsAfterBurst = (await page.evaluate(() => [...document.querySelectorAll('.toast')].map((each) => each.textContent)));
  });

  await step('range', page, async () => {
    // Shift+↓ twice: the card and the two below it in its column.
    await page.locator('.card', { hasText: 'Post number 128' }).click();
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    seen.shiftDownTwice = await page.locator('.selection-count').innerText();
    seen.shiftDownColumns = await page.evaluate(() =>
      new Set([...document.querySelectorAll('.card.selected')].map((card) => card.style.transform.split(',')[0])).size);
    // The check of a picked text card leaves its author's name readable.
    seen.badgeClear = await page.evaluate(() => {
      const card = document.querySelector('.card.selected:not(.has-picture)');
      const check = card.querySelector('.card-check').getBoundingClientRect();
      const name = card.querySelector('.author-name').getBoundingClientRect();
      return check.right <= name.left || check.bottom <= name.top;
    });
    await shoot(page, 'desktop-light.png');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shoot(page, 'desktop-dark.png');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.keyboard.press('Escape');
  });

  await step('case-only name', page, async () => {
    // A name that differs only in capitals is refused with a sentence.
    seen.caseOnlyRefused = await page.evaluate(async () => {
      const token = document.querySelector('meta[name="stowlet-request-token"]').content;
      const response = await fetch('/api/collections', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Stowlet-Token': token },
        body: JSON.stringify({ name: 'trips' }),
      });
      const answer = await response.json();
      return !response.ok && /Trips/.test(answer.error ?? '');
    });
  });

  await step('thumbnail', page, async () => {
    // A missing thumbnail is a placeholder, never a broken image.
    seen.missingThumbnail = (await page.locator('.card', { hasText: 'Lost thumbnail' }).locator('.picture-missing').count()) === 1;
    seen.brokenImages = await page.evaluate(() =>
      [...document.querySelectorAll('.card img')].filter((img) => img.complete && img.naturalWidth === 0).length);
  });

  await step('item view', page, async () => {
    // The item view: the PDF's frame by its name, → to the next item, a long
    // title whole, and a picture zoomed by a click.
    await page.locator('.card', { hasText: 'Field notes' }).dblclick();
    await page.waitForSelector('.view-pdf');
    seen.pdfTitle = await page.locator('.view-pdf').getAttribute('title');
    await page.evaluate(() => document.activeElement?.blur());
    const before = await page.locator('.view-title').inputValue();
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((title) => document.querySelector('.view-title')?.value !== title, before);
    seen.steppedTo = true;
    await page.keyboard.press('Escape');
    await page.locator('.card', { hasText: 'A very long title' }).dblclick();
    await page.waitForSelector('.view-title');
    await page.waitForTimeout(100);
    seen.titleWhole = await page.evaluate(() => {
      const title = document.querySelector('.view-title');
      return title.scrollHeight <= title.clientHeight + 1 && title.value.endsWith('hold it');
    });
    await page.keyboard.press('Escape');
    await page.locator('.card[aria-label="Harbour"]').dblclick();
    await page.waitForSelector('.view-image');
    await page.locator('.view-image').click();
    seen.zoomed = await page.evaluate(() => document.querySelector('.view-image').classList.contains('zoomed'));
    await page.keyboard.press('Escape');
  });

  await step('stale cards', page, async () => {
    // An item trashed from the command line leaves the board, though it lies
    // past the first page of cards.
    await loadAll(page);
    execFileSync(stowlet, ['trash', oldestID], { env: { ...process.env, STOWLET_LIBRARY_PATH: library } });
    await page.waitForFunction((count) => Number(document.querySelector('.card')?.getAttribute('aria-setsize')) === count - 1, seen.allCards, { timeout: 10000 });
    await page.evaluate(() => { const main = document.querySelector('.main'); main.scrollTop = main.scrollHeight; });
    await page.waitForTimeout(200);
    // At the end of the board, the oldest but one is there and the oldest is not.
    seen.staleGone = await page.evaluate(() => {
      const texts = [...document.querySelectorAll('.card')].map((card) => card.innerText);
      return texts.some((text) => /Post number 1$/m.test(text)) && !texts.some((text) => /Post number 0$/m.test(text));
    });
    await page.evaluate(() => { document.querySelector('.main').scrollTop = 0; });
  });

  await step('empty views', page, async () => {
    // Each empty view says why it is empty.
    const emptyTitle = () => page.locator('.empty-title').innerText();
    await page.click('.view-link[data-filter="favourites"]');
    await page.waitForSelector('.empty-title');
    seen.favouritesEmpty = await emptyTitle();
    await page.click('.view-link[data-filter="all"]');
    await page.waitForSelector('.card');
    await page.evaluate(async () => {
      // Empties the trash first, so that only the empty text is there.
      const token = document.querySelector('meta[name="stowlet-request-token"]').content;
      const headers = { 'Content-Type': 'application/json', 'X-Stowlet-Token': token };
      const trashed = await (await fetch('/api/items?filter=trash&limit=100')).json();
      const ids = trashed.items.map((card) => card.id);
      if (ids.length) await fetch('/api/items/actions', { method: 'POST', headers, body: JSON.stringify({ action: 'delete', ids }) });
    });
    await page.click('.view-link[data-filter="trash"]');
    await page.waitForSelector('.empty-title');
    seen.trashEmpty = await emptyTitle();
    await page.locator('.collection .label', { hasText: /^Collection 2$/ }).click();
    await page.waitForSelector('.empty-title');
    seen.collectionEmpty = await emptyTitle();
    await page.click('.view-link[data-filter="board"]');
    await page.waitForSelector('.card.placed');
  });

  await step('phone', page, async () => {
    // Phone width: the drawer behind the menu button, and a selection bar
    // whose buttons stay on the screen.
    await page.setViewportSize({ width: 390, height: 844 });
    await page.waitForTimeout(300);
    await page.locator('.card', { hasText: 'analytical engine' }).click();
    await page.waitForSelector('.selection-bar:not([hidden])');
    seen.phoneBarVisible = await page.evaluate(() => {
      const bar = document.querySelector('.selection-bar').getBoundingClientRect();
      const toolbar = document.querySelector('.toolbar').getBoundingClientRect();
      // Every one of its buttons on the screen, none past an edge.
      const buttons = [...document.querySelectorAll('.selection-bar .button')].map((button) => button.getBoundingClientRect());
      return bar.top >= toolbar.bottom && bar.bottom <= window.innerHeight
        && buttons.length > 3 && buttons.every((box) => box.left >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight)
        // Toasts (the undos of the steps before) stay clear of the bar.
        && [...document.querySelectorAll('.toast')].every((toast) => toast.getBoundingClientRect().bottom <= bar.top);
    });
    await shoot(page, 'phone-light.png');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shoot(page, 'phone-dark.png');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.keyboard.press('Escape');
    await page.click('.menu-button');
    await page.waitForTimeout(200);
    seen.phoneMenu = await page.evaluate(() => {
      const side = document.querySelector('.sidebar').getBoundingClientRect();
      return side.width > 0 && side.left >= 0 && [...document.querySelectorAll('.side-button')].every((button) => button.getBoundingClientRect().bottom <= window.innerHeight);
    });
    await shoot(page, 'phone-menu-light.png');
    await page.locator('.view-link[data-filter="all"]').click();
    await page.setViewportSize({ width: 1360, height: 900 });
  });

  await step('inbox', page, async () => {
    // A try already due is not shown as a time in the past; a capture in
    // processing is named by its page's title.
    await page.waitForSelector('.inbox:not([hidden])');
    await page.click('.inbox-details summary');
    const text = await page.locator('.inbox').innerText();
    seen.inboxPastTry = /next try .*1970/.test(text);
    seen.inboxDueSaid = text.includes('tried again at the next stowlet process');
    seen.inboxTitle = text.includes('Seven bridges');
  });

  await step('stopped', page, async () => {
    // The board stops: no answer comes, as from a closed port.
    await page.route('**/api/**', (route) => route.abort('connectionrefused'));
    await page.click('.view-link[data-filter="favourites"]');
    await page.waitForSelector('.board-stopped');
    seen.stoppedText = await page.locator('.board-stopped .empty-title').innerText();
    seen.stoppedToasts = await page.locator('.toast-error', { hasText: 'Failed to fetch' }).count();
    await shoot(page, 'stopped-light.png');
  });
} finally {
  await browser.close();
}
console.log(JSON.stringify(seen));
