// Opens an export's static board from its folder (file://) in headless
// Chromium with every request beyond the folder refused, the way a person
// would with nothing but a browser: looks at the cards, filters by view,
// kind and collection, sorts, searches, opens items (one whose title and
// text hold markup and script), and opens a one-collection export. Saves
// screenshots. Prints one JSON line with what it saw; exits non-zero on the
// first thing that is wrong.
//
//   node static-board-page.mjs EXPORT COLLECTION_EXPORT ARTIFACT_FOLDER

import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { openBrowser } from './browser.mjs';

const [exported, collectionExport, artifacts] = process.argv.slice(2);
if (!artifacts) {
  console.error('usage: node static-board-page.mjs EXPORT COLLECTION_EXPORT ARTIFACT_FOLDER');
  process.exit(2);
}

const problems = [];
const outside = [];
function check(condition, message) {
  if (!condition) throw new Error(message);
}

const browser = await openBrowser('stowlet-static-board');
const { context } = browser;
const seen = {};
try {
  // Offline: only the export's own files may load.
  await context.route('**/*', (route) => {
    const address = route.request().url();
    if (address.startsWith('file:')) return route.continue();
    outside.push(address);
    return route.abort();
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(15000);
  const refused = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    // The policy refusing what an archived page asks from elsewhere is the
    // point; the test looks at what was refused.
    const text = message.text();
    if (/Content Security Policy|Blocked script execution/.test(text)) refused.push(text);
    else problems.push(`console: ${text}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  // A request the policy refused may also end as a failed request (under
  // load Chromium reports both); only the failures no refusal names count.
  const failed = [];
  page.on('requestfailed', (request) => failed.push(request.url()));

  const cardTitles = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('.card')]
        .sort((a, b) => {
          const [ax, ay] = a.style.transform.match(/-?[\d.]+/g).map(Number);
          const [bx, by] = b.style.transform.match(/-?[\d.]+/g).map(Number);
          return ay - by || ax - bx;
        })
        .map((card) => card.getAttribute('aria-label')),
    );
  // The board has settled: its listing loaded and its cards placed.
  const settled = async () => {
    await page.waitForFunction(() => {
      const status = document.querySelector('.status-line')?.textContent ?? '';
      return !status.includes('Loading') && [...document.querySelectorAll('.card')].every((card) => card.classList.contains('placed'));
    });
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.card-picture img')].every((image) => image.complete),
    );
  };

  await page.goto(pathToFileURL(path.join(exported, 'index.html')).href);
  await page.waitForSelector('.card.placed');
  await settled();
  seen.title = await page.title();
  seen.cards = await page.locator('.card').count();
  seen.pictureCards = await page.locator('.card.has-picture').count();
  seen.brokenPictures = await page.evaluate(
    () => [...document.querySelectorAll('.card-picture img')].filter((image) => image.naturalWidth === 0).length,
  );
  seen.videoBadges = await page.locator('.card .badge-video').count();
  seen.collections = await page.locator('.collection-link .label').allTextContents();
  seen.counts = await page.locator('.view-link .count').allTextContents();
  // What would change the library is not offered.
  seen.visibleEditing = await page.evaluate(
    () =>
      [...document.querySelectorAll('.sidebar-foot, .collection-tools, .section-title .icon-button')].filter(
        (element) => element.offsetParent !== null,
      ).length,
  );
  await page.screenshot({ path: path.join(artifacts, 'static-board.png') });

  await page.click('.view-link[data-filter="favourites"]');
  await settled();
  seen.favourites = await cardTitles();
  await page.click('.view-link[data-filter="all"]');
  await settled();
  seen.all = (await cardTitles()).length;
  await page.click('.segment[data-kind="post"]');
  await settled();
  seen.posts = (await cardTitles()).length;
  await page.click('.segment[data-kind=""]');
  await page.click('.view-link[data-filter="trash"]');
  await settled();
  seen.trash = await cardTitles();
  await page.click('.collection-link:has-text("Trips")');
  await settled();
  seen.trips = (await cardTitles()).sort();
  seen.heading = await page.textContent('.view-heading');
  await page.selectOption('.sort', 'title');
  await settled();
  seen.tripsByTitle = await cardTitles();
  await page.selectOption('.sort', 'captured');
  await page.click('.view-link[data-filter="all"]');
  await settled();

  // Search: folded like the library's (no case, no accents), by word starts.
  const search = async (words) => {
    await page.fill('.search', words);
    await page.waitForFunction((query) => document.querySelector('.search').value === query, words);
    // The field waits for a pause in typing; then the listing follows.
    await page.waitForTimeout(400);
    await settled();
    return cardTitles();
  };
  seen.searchCafe = await search('CAFE');
  seen.searchPrefix = await search('harb');
  seen.searchTwoWords = await search('ship built');
  seen.searchNothing = await search('zzyzx');
  seen.emptyText = await page.textContent('.status-line');
  seen.searchTag = await search('boats');
  await page.screenshot({ path: path.join(artifacts, 'static-search.png') });

  // An item view: the original, text, notes, source address and dates.
  await page.locator('.card').first().dblclick();
  await page.waitForSelector('.view .view-title');
  await page.waitForFunction(() => {
    const image = document.querySelector('.view-image');
    return image && image.complete && image.naturalWidth > 0;
  });
  seen.viewTitle = await page.inputValue('.view-title');
  seen.viewNotes = await page.inputValue('.view-notes');
  seen.viewReadOnly = await page.evaluate(() => document.querySelector('.view-notes').readOnly);
  seen.viewImage = await page.getAttribute('.view-image', 'src');
  seen.viewFacts = await page.locator('.facts dt').allTextContents();
  // A tag's first node is its name; its remove button (hidden here) follows.
  seen.viewTags = await page.evaluate(() => [...document.querySelectorAll('.view .tag')].map((tag) => tag.firstChild.textContent));
  seen.viewCollections = await page.evaluate(() =>
    [...document.querySelectorAll('.collection-pick')].filter((pick) => pick.querySelector('input').checked).map((pick) => pick.textContent),
  );
  await page.screenshot({ path: path.join(artifacts, 'static-item.png') });
  await page.keyboard.press('Escape');

  seen.searchPost = await search('analytical');
  await page.locator('.card').first().dblclick();
  await page.waitForSelector('.view .view-textpost');
  seen.postText = await page.textContent('.view .view-textpost');
  seen.postSource = await page.getAttribute('.facts a', 'href');
  await page.keyboard.press('Escape');

  // An archived page: found by its text alone, shown in a sandboxed frame.
  seen.searchArchived = await search('zeppelin');
  await page.locator('.card').first().dblclick();
  await page.waitForSelector('.view .view-site-snapshots');
  seen.snapshotRows = await page.locator('.view-site-snapshots .snapshot').count();
  await page.click('.view-site-snapshots button:has-text("Page")');
  await page.waitForSelector('.view-media iframe.view-snapshot');
  seen.snapshotSandbox = await page.getAttribute('.view-media iframe.view-snapshot', 'sandbox');
  seen.snapshotHeading = await page.frameLocator('.view-media iframe.view-snapshot').locator('h1').textContent();
  await page.waitForTimeout(300);
  seen.snapshotRan = await page.evaluate(() => window.stowletInjected ?? null);
  await page.screenshot({ path: path.join(artifacts, 'static-snapshot.png') });
  await page.click('.view-site-snapshots button:has-text("Text")');
  seen.snapshotText = await page.textContent('.view-media .view-reader');
  await page.keyboard.press('Escape');

  // Markup and script in an item's title, text and notes are text.
  seen.searchHostile = await search('hostile');
  seen.hostileCardText = await page.textContent('.card .card-text');
  await page.locator('.card').first().dblclick();
  await page.waitForSelector('.view .view-title');
  seen.hostileTitle = await page.inputValue('.view-title');
  seen.hostileText = await page.textContent('.view .view-text');
  seen.hostileNotes = await page.inputValue('.view-notes');
  await page.waitForTimeout(300);
  seen.injected = await page.evaluate(() => ({
    ran: window.stowletInjected ?? null,
    elements: document.querySelectorAll('img[src="x"], .view script, .card script, iframe[src^="javascript"], svg[onload], b.hostile').length,
  }));
  await page.screenshot({ path: path.join(artifacts, 'static-hostile.png') });
  await page.keyboard.press('Escape');

  // A collection handed on: its own export shows it alone.
  await page.goto(pathToFileURL(path.join(collectionExport, 'index.html')).href);
  await page.waitForSelector('.card.placed');
  await settled();
  seen.handedTitle = await page.title();
  seen.handedCollections = await page.locator('.collection-link .label').allTextContents();
  seen.handedCards = (await cardTitles()).sort();
  await page.screenshot({ path: path.join(artifacts, 'static-collection.png') });

  seen.outside = outside;
  seen.refused = refused;
  for (const address of failed) {
    if (!refused.some((text) => text.includes(address))) problems.push(`failed: ${address}`);
  }
  check(problems.length === 0, problems.join('\n'));
  console.log(JSON.stringify(seen));
} catch (error) {
  console.error(error.stack || String(error));
  console.error(JSON.stringify(seen));
  if (problems.length) console.error(problems.join('\n'));
  process.exitCode = 1;
} finally {
  await browser.close();
}
