// An archived page that tries everything, in the board's item view and
// opened on its own: scripts, inline handlers, a meta refresh, a form that
// posts to the board's API, a fetch of the API with the cookie, pictures
// that call the board. Nothing of it may run or reach the board; the page's
// own text shows, the reader view shows its readable text, and a search of
// the board finds a word only the page body holds. Prints one JSON line of
// what it saw; exits non-zero on the first thing that is wrong.
//
//   node snapshot-view.mjs SIGN_IN_FILE ARTIFACT_FOLDER

import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { openBrowser } from './browser.mjs';

const [signInFile, artifacts] = process.argv.slice(2);
if (!artifacts) {
  console.error('usage: node snapshot-view.mjs SIGN_IN_FILE ARTIFACT_FOLDER');
  process.exit(2);
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const browser = await openBrowser('stowlet-snapshot-chromium');
const seen = {};
// What went wrong in the board's own page, said when a step fails.
const problems = [];
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  page.setDefaultTimeout(15000);
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
  });
  // Every request any frame makes, and what changes the board.
  const requests = [];
  // A request that the page's policy stops still shows here, as failed;
  // only those that got an answer reached anyone.
  const blocked = [];
  const record = (list, request) => {
    let frameURL = '';
    try {
      frameURL = request.frame().url();
    } catch {
      // A request of a worker has no frame.
    }
    list.push({ method: request.method(), url: request.url(), frameURL, failure: request.failure()?.errorText });
  };
  browser.context.on('requestfinished', (request) => record(requests, request));
  browser.context.on('requestfailed', (request) => record(blocked, request));
  await page.goto(pathToFileURL(signInFile).href);
  await page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/$/);
  const origin = new URL(page.url()).origin;
  // The board's first cards, which a machine busy with other browsers may
  // be slow to lay out.
  await page.waitForSelector('.card.placed', { timeout: 30000 });
  // Whatever a frame manages to send to its parent.
  await page.evaluate(() => {
    window.stowletMessages = [];
    window.addEventListener('message', (event) => window.stowletMessages.push(String(event.data)));
  });

  await page.locator('.card', { hasText: 'Harbour notes' }).click();
  await page.keyboard.press('Enter');
  await page.waitForSelector('.view iframe.view-snapshot');
  const frameElement = page.locator('.view iframe.view-snapshot');
  seen.sandbox = await frameElement.getAttribute('sandbox');
  check(seen.sandbox === '', `the frame grants ${seen.sandbox}`);
  // The element comes first; its document follows once the frame has
  // navigated, which a busy machine takes its time over.
  let frame;
  for (let waited = 0; !frame && waited < 15000; waited += 100) {
    frame = page.frames().find((each) => each.url().includes('/snapshots/'));
    if (!frame) await sleep(100);
  }
  check(frame, 'no snapshot frame');
  await frame.waitForSelector('#mark');
  seen.heading = await frame.locator('#mark').innerText();
  seen.pictureShown = await frame.evaluate(() => document.querySelector('#inline').naturalWidth);
  // Time for a refresh, a form, a handler or a timer to have acted.
  await sleep(1500);
  seen.frameURL = frame.url();
  check(seen.frameURL.includes('/snapshots/'), `the frame went to ${seen.frameURL}`);
  seen.frameTitle = await frame.title();
  seen.messages = await page.evaluate(() => window.stowletMessages);
  await page.screenshot({ path: path.join(artifacts, 'snapshot-page.png') });

  // The reader view of the same snapshot.
  await page.click('.view-snapshots button:text("Reader")');
  await page.waitForSelector('.view .view-reader p');
  seen.reader = await page.locator('.view .view-reader').innerText();
  await page.screenshot({ path: path.join(artifacts, 'snapshot-reader.png') });
  await page.keyboard.press('Escape');
  await page.waitForSelector('.view', { state: 'detached' });

  // The archived page opened on its own, as a link to it would: the
  // response's own policy keeps its scripts from running.
  const alone = await browser.context.newPage();
  const pageAddress = requests.find((each) => each.url.includes('/snapshots/') && each.url.endsWith('/page'))?.url;
  check(pageAddress, `no page request among ${JSON.stringify(requests.map((each) => each.url))}`);
  const response = await alone.goto(pageAddress);
  seen.policy = response.headers()['content-security-policy'];
  await alone.waitForSelector('#mark');
  await sleep(1500);
  seen.aloneTitle = await alone.title();
  seen.aloneURL = alone.url();
  seen.aloneScriptMark = await alone.evaluate(() => document.body.dataset.ran ?? null);
  await alone.close();

  // Search by a word that only the page's body holds.
  await page.keyboard.press('/');
  await page.keyboard.type('breakwater');
  await page.waitForFunction(() => document.querySelectorAll('.card').length === 1);
  seen.searchFound = await page.locator('.card').first().innerText();

  // Anything a snapshot's document asked for beyond itself.
  const fromArchive = requests.filter(
    (each) => each.frameURL.includes('/snapshots/') && !(each.url === pageAddress && each.method === 'GET'),
  );
  seen.forbiddenRequests = fromArchive;
  seen.blockedReasons = [
    ...new Set(blocked.filter((each) => each.frameURL.includes('/snapshots/')).map((each) => each.failure)),
  ];
  console.log(JSON.stringify(seen));
} catch (error) {
  console.error(error.stack ?? String(error));
  if (problems.length) console.error(problems.join('\n'));
  const page = browser.context.pages()[0];
  if (page) {
    await page.screenshot({ path: path.join(artifacts, 'snapshot-failure.png') }).catch(() => {});
    const shown = await page
      .evaluate(() => ({
        url: location.href,
        cards: [...document.querySelectorAll('.card')].map((card) => ({
          className: card.className,
          box: JSON.stringify(card.getBoundingClientRect()),
        })),
        text: document.body?.innerText.slice(0, 2000),
      }))
      .catch((failure) => String(failure));
    console.error(`the page showed: ${JSON.stringify(shown)}`);
  }
  console.log(JSON.stringify(seen));
  process.exitCode = 1;
} finally {
  await browser.close();
}
