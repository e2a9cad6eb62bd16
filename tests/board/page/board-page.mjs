// Drives the board in headless Chromium the way a person would: opens the
// sign-in file that `stowlet serve` names (and xdg-open is given), which
// takes the browser to the board once, looks at the cards, searches, filters, edits an item,
// files one into a collection by its checkbox and another by dragging it
// onto the sidebar, and saves screenshots in light and dark. Prints one JSON
// line with what it saw; exits non-zero on the first thing that is wrong.
//
//   node board-page.mjs SIGN_IN_FILE ARTIFACT_FOLDER STOWLET LIBRARY LATE_FILE UPLOAD_FILE
//
// LATE_FILE is imported by a separate `stowlet import` while the page is
// open (it must appear without a reload); UPLOAD_FILE goes in through the
// page's own import.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { openBrowser } from './browser.mjs';

const [signInFile, artifacts, stowlet, library, lateFile, uploadFile] = process.argv.slice(2);
if (!uploadFile) {
  console.error('usage: node board-page.mjs SIGN_IN_FILE ARTIFACT_FOLDER STOWLET LIBRARY LATE_FILE UPLOAD_FILE');
  process.exit(2);
}

const problems = [];
function check(condition, message) {
  if (!condition) throw new Error(message);
}

const browser = await openBrowser('stowlet-board-chromium');
const { context } = browser;
const seen = {};
try {
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(15000);
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));

  const signInAddress = pathToFileURL(signInFile).href;
  await page.goto(signInAddress);
  // The file sends the browser on to the board, whose page sets the cookie
  // and moves on to /: the secret leaves the address bar.
  await page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/$/);
  const origin = new URL(page.url()).origin;
  check(page.url() === `${origin}/`, `the address still holds the secret: ${page.url()}`);
  await page.waitForSelector('.card.placed');
  await page.waitForFunction(() => [...document.querySelectorAll('.card-picture img')].every((img) => img.complete && img.naturalWidth > 0));
  seen.cards = await page.locator('.card').count();
  seen.pictureCards = await page.locator('.card.has-picture').count();
  seen.textCards = await page.locator('.card-text').count();
  seen.columns = await page.evaluate(() => new Set([...document.querySelectorAll('.card')].map((card) => card.style.transform.split(',')[0])).size);
  // Cards do not overlap.
  seen.overlaps = await page.evaluate(() => {
    const boxes = [...document.querySelectorAll('.card')].map((card) => card.getBoundingClientRect());
    let overlaps = 0;
    for (let i = 0; i < boxes.length; i += 1) {
      for (let j = i + 1; j < boxes.length; j += 1) {
        const a = boxes[i];
        const b = boxes[j];
        if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) overlaps += 1;
      }
    }
    return overlaps;
  });
  check(seen.overlaps === 0, `${seen.overlaps} cards overlap`);
  // A picture card keeps its thumbnail's shape.
  seen.tallRatio = await page.evaluate(() => {
    const frame = [...document.querySelectorAll('.card')].find((card) => card.textContent.includes('Lighthouse'))?.querySelector('.card-picture');
    if (!frame) return null;
    const box = frame.getBoundingClientRect();
    return Math.round((box.width / box.height) * 100) / 100;
  });
  await page.screenshot({ path: path.join(artifacts, 'board-light.png') });

  // Search as you type.
  await page.keyboard.press('/');
  check(await page.evaluate(() => document.activeElement?.classList.contains('search')), '/ did not focus the search box');
  await page.keyboard.type('harbour');
  await page.waitForFunction(() => document.querySelectorAll('.card').length === 1);
  seen.searchTitle = await page.locator('.card').first().innerText();
  await page.fill('.search', '');
  await page.waitForFunction((count) => document.querySelectorAll('.card').length === count, seen.cards);

  // A filter: favourites, then a kind.
  await page.click('.view-link[data-filter="favourites"]');
  await page.waitForFunction(() => document.querySelector('.view-heading')?.textContent === 'Favourites');
  await page.waitForFunction(() => document.querySelectorAll('.card').length === 1);
  seen.favourites = await page.locator('.card').count();
  await page.click('.view-link[data-filter="board"]');
  await page.click('.segment[data-kind="post"]');
  await page.waitForFunction(() => document.querySelectorAll('.card').length > 0 && [...document.querySelectorAll('.card')].every((card) => card.classList.contains('kind-text')));
  seen.posts = await page.locator('.card').count();
  await page.click('.segment[data-kind=""]');
  await page.waitForFunction((count) => document.querySelectorAll('.card').length === count, seen.cards);

  // Open an item, edit its title and tags, put it in a collection.
  const harbour = page.locator('.card', { hasText: 'Harbour' });
  await harbour.click();
  await page.keyboard.press('Enter');
  await page.waitForSelector('.view .view-title');
  await page.waitForSelector('.view .view-image');
  await page.screenshot({ path: path.join(artifacts, 'item-light.png') });
  await page.fill('.view-title', 'Harbour at dawn');
  // Waited for from before the key: a quick answer must not come and go unseen.
  const titled = page.waitForResponse((response) => response.request().method() === 'PUT' && response.ok());
  await page.keyboard.press('Tab');
  await titled;
  await page.fill('.tag-input', 'boats');
  const tagged = page.waitForResponse((response) => response.request().method() === 'PUT' && response.ok());
  await page.keyboard.press('Enter');
  await tagged;
  const filed = page.waitForResponse((response) => response.url().endsWith('/api/items/actions') && response.ok());
  await page.locator('.collection-pick', { hasText: 'Trips' }).locator('input').check();
  await filed;
  await page.keyboard.press('Escape');
  await page.waitForSelector('.view', { state: 'detached' });
  await page.waitForFunction(() => [...document.querySelectorAll('.card')].some((card) => card.textContent.includes('Harbour at dawn')));

  // Select a range with Shift and drag it onto a collection in the sidebar.
  const first = page.locator('.card', { hasText: 'Lighthouse' });
  const second = page.locator('.card', { hasText: 'Meadow' });
  const third = page.locator('.card', { hasText: 'Dunes' });
  await second.click();
  await first.click({ modifiers: ['Shift'] });  // Meadow and Lighthouse lie side by side in order
  await page.waitForSelector('.selection-bar:not([hidden])');
  seen.rangeText = await page.locator('.selection-count').innerText();
  await third.click({ modifiers: ['Control'] });
  seen.addedText = await page.locator('.selection-count').innerText();
  await third.click({ modifiers: ['Control'] });
  seen.selectionText = await page.locator('.selection-count').innerText();
  check(!/\b(null|undefined)\b/.test(await page.locator('.selection-bar').innerText()), 'the selection bar shows a missing value');
  await page.screenshot({ path: path.join(artifacts, 'selection-light.png') });
  const dropped = page.waitForResponse((response) => response.url().endsWith('/api/items/actions') && response.ok());
  await first.dragTo(page.locator('.collection', { hasText: 'Reading' }));
  await dropped;
  await page.waitForFunction(() => [...document.querySelectorAll('.collection')].some((row) => row.textContent.includes('Reading') && row.querySelector('.count')?.textContent === '3'));

  // The storage view.
  await page.click('.side-button:has-text("Storage")');
  await page.waitForSelector('.usage-table');
  seen.storageRows = await page.locator('.usage-table tr').count();
  await page.screenshot({ path: path.join(artifacts, 'storage-light.png') });
  await page.keyboard.press('Escape');

  // Dark, following the system.
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.keyboard.press('Escape');
  await page.waitForTimeout(200);
  seen.darkBackground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.screenshot({ path: path.join(artifacts, 'board-dark.png') });
  await page.locator('.card', { hasText: 'analytical' }).dblclick();
  await page.waitForSelector('.view .view-title');
  await page.screenshot({ path: path.join(artifacts, 'item-dark.png') });
  await page.keyboard.press('Escape');

  // Back to the light board: an item saved by another program appears by
  // itself, and a file given to the page is imported.
  await page.emulateMedia({ colorScheme: 'light' });
  const before = await page.locator('.card').count();
  execFileSync(stowlet, ['import', lateFile], { env: { ...process.env, STOWLET_LIBRARY_PATH: library } });
  await page.waitForFunction(() => [...document.querySelectorAll('.card')].some((card) => card.textContent.includes('Late arrival')), null, { timeout: 15000 });
  seen.afterLate = await page.locator('.card').count();
  check(seen.afterLate === before + 1, `expected one more card, have ${seen.afterLate} after ${before}`);
  await page.setInputFiles('input[type=file]', uploadFile);
  await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((toast) => toast.textContent.startsWith('Imported 1 file: 1 new')));
  await page.waitForFunction(() => [...document.querySelectorAll('.card')].some((card) => card.textContent.includes('Uploaded view')));
  seen.afterUpload = await page.locator('.card').count();

  // The keyboard walks the masonry: down stays in the column, right goes to
  // the next one; Shift extends the selection, Ctrl+A takes every card and
  // Escape lets them go. Then the order menu asks for a new listing.
  const focused = () => page.evaluate(() => {
    const card = document.querySelector('.card.focused');
    if (!card || document.activeElement !== card) return null;
    const [x, y] = card.style.transform.match(/-?[\d.]+/g).map(Number);
    return { id: card.dataset.id, x, y };
  });
  const selectedCount = () => page.locator('.card.selected').count();
  await page.locator('.card').first().click();
  const start = await focused();
  await page.keyboard.press('ArrowDown');
  const below = await focused();
  check(below && below.id !== start.id && below.x === start.x && below.y > start.y, 'ArrowDown did not move down the column');
  await page.keyboard.press('ArrowRight');
  const right = await focused();
  check(right && right.x > below.x, 'ArrowRight did not move to the next column');
  check((await selectedCount()) === 1, 'moving with the arrows did not select only the focused card');
  await page.keyboard.press('Shift+ArrowLeft');
  check((await selectedCount()) > 1, 'Shift with an arrow did not extend the selection');
  await page.keyboard.press('Control+a');
  check((await selectedCount()) === seen.afterUpload, 'Ctrl+A did not select every card');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.selection-bar', { state: 'hidden' });
  check((await selectedCount()) === 0, 'Escape did not clear the selection');
  const byTitle = page.waitForResponse((response) => response.url().includes('sort=title') && response.ok());
  await page.selectOption('.sort', 'title');
  await byTitle;
  await page.waitForFunction((count) => document.querySelectorAll('.card').length === count, seen.afterUpload);

  seen.foreignRequests = requests.filter((url) => url !== signInAddress && !url.startsWith(origin) && !url.startsWith('data:') && !url.startsWith('blob:'));
  check(seen.foreignRequests.length === 0, `requests left the board: ${seen.foreignRequests.join(', ')}`);
  check(problems.length === 0, problems.join('\n'));
  console.log(JSON.stringify(seen));
} catch (error) {
  const pages = context.pages();
  if (pages.length) await pages[0].screenshot({ path: path.join(artifacts, 'failure.png') }).catch(() => {});
  console.error(error.stack || String(error));
  if (problems.length) console.error(problems.join('\n'));
  process.exitCode = 1;
} finally {
  await browser.close();
}
