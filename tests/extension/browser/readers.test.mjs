// The site readers on the corpus of fixture pages, in a real Chromium: each
// page is served at the address it imitates, the readers are put into it as
// the extension puts them, and what they read must be exactly the fixture's
// fields (the same fields the Node tests turn into capture messages). Each
// fixture names the shape of page it stands for, so a change to a reader
// shows as the shapes it changed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { CHROMIUM, CHROMIUM_ARGS, extensionDir, fixtureDir, playwright } from './chromium.mjs';

const chromium = await playwright();
const fixtures = fs.readdirSync(fixtureDir).filter((name) => name.endsWith('.json')).sort()
  .map((name) => ({ name, ...JSON.parse(fs.readFileSync(path.join(fixtureDir, name), 'utf8')) }));

let browser;
let context;
before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: false, args: CHROMIUM_ARGS });
  context = await browser.newContext();
});
after(async () => browser?.close());

// Opens `html` at `address`; nothing else leaves the browser.
async function open(address, html) {
  const page = await context.newPage();
  await page.route('**/*', (route) => (route.request().url() === address
    ? route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html })
    : route.fulfill({ status: 404, body: '' })));
  await page.goto(address);
  return page;
}

async function read(page, reader) {
  for (const file of ['common.js', 'web.js', ...(reader === 'web' ? [] : [`${reader}.js`])]) {
    await page.addScriptTag({ path: path.join(extensionDir, 'readers', file) });
  }
  return page.evaluate((name) => globalThis[Symbol.for('stowlet.readers')].read(name), reader);
}

for (const fixture of fixtures) {
  test(`${fixture.name}: the ${fixture.reader} reader on ${fixture.shape}`, async () => {
    const html = fs.readFileSync(path.join(fixtureDir, fixture.name.replace(/\.json$/, '.html')), 'utf8');
    const page = await open(fixture.address, html);
    assert.deepEqual(await read(page, fixture.reader), fixture.fields);
    await page.close();
  });
}

// An element whose id or name is a global's name shadows that global; the
// readers must not be found through one.
test('a page with elements named like the readers is still read', async () => {
  for (const fixture of fixtures.filter((entry) => entry.name !== 'x-changed.json')) {
    const html = fs.readFileSync(path.join(fixtureDir, fixture.name.replace(/\.json$/, '.html')), 'utf8');
    const shadowing = '<form id="StowletReaders" name="StowletReaders"><input name="readers"><input name="read"></form>';
    const page = await open(fixture.address, html.replace(/<body([^>]*)>/i, `<body$1>${shadowing}`));
    assert.ok(await page.evaluate(() => document.getElementById('StowletReaders') !== null), fixture.name);
    assert.deepEqual(await read(page, fixture.reader), fixture.fields, fixture.name);
    await page.close();
  }
});

test('the selection wins over the description of a web page', async () => {
  const fixture = fixtures.find((entry) => entry.name === 'web-article.json');
  const page = await open(fixture.address, fs.readFileSync(path.join(fixtureDir, 'web-article.html'), 'utf8'));
  await page.evaluate(() => getSelection().selectAllChildren(document.getElementById('lede')));
  const fields = await read(page, 'web');
  assert.equal(fields.text, 'Low tide opens a window of about two hours.');
  await page.close();
});

test('a reader that breaks on a changed page gives a partial web capture', async () => {
  const page = await open('https://x.com/ada/status/17', `<!doctype html><title>Ada on X</title>
    <meta property="og:description" content="A post">
    <article data-testid="tweet"><a href="http://[broken/status/17"><time datetime="2024-01-01T00:00:00Z">Jan 1</time></a></article>`);
  const fields = await read(page, 'x');
  assert.equal(fields.reader, 'web');
  assert.equal(fields.url, 'https://x.com/ada/status/17');
  assert.equal(fields.text, 'A post');
  assert.equal(fields.incomplete, true);
  assert.match(fields.notes.join(' '), /The X page could not be read as a post \(.+\), so it was saved as a web page\./);
  await page.close();
});

// The wait for a post being drawn ends although the page never stops
// changing, and the page is then saved as a web page with the reason.
test('a page that keeps changing without ever showing a post is saved as a web page', async () => {
  const page = await open('https://x.com/ada/status/18', `<!doctype html><title>X</title>
    <meta property="og:description" content="Something went wrong.">
    <main><div id="spinner" role="progressbar"></div></main>
    <script>setInterval(() => { spinner.dataset.turn = String(Date.now()); spinner.textContent = '.'.repeat(Date.now() % 4); }, 20);</script>`);
  const fields = await read(page, 'x');
  assert.equal(fields.reader, 'web');
  assert.equal(fields.text, 'Something went wrong.');
  assert.equal(fields.incomplete, true);
  assert.deepEqual(fields.notes, ['No X post was found on the page, so it was saved as a web page.']);
  await page.close();
});

test('a second injection into the same page reads the same', async () => {
  const fixture = fixtures.find((entry) => entry.name === 'pinterest-pin.json');
  const page = await open(fixture.address, fs.readFileSync(path.join(fixtureDir, 'pinterest-pin.html'), 'utf8'));
  const first = await read(page, 'pinterest');
  assert.deepEqual(await read(page, 'pinterest'), first);
  await page.close();
});
