// A page's snapshot on the whole road, in a real browser: Chromium loads the
// unpacked extension with the host manifest that `stowlet install-host
// chromium` wrote; the toolbar saves three pages served from loopback (one
// shown only with the visitor's cookie, one whose text its scripts build,
// one of lazy pictures, a canvas and a shadow tree); the snapshot goes
// through the real stowlet-host in chunks; `stowlet process` files it; and
// the board of `stowlet serve` shows it in its sandboxed frame, where none
// of its scripts runs, while its search finds a word only the page body
// holds. A helper that knows no snapshots still takes the capture.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { CHROMIUM, CHROMIUM_ARGS, extensionDir, playwright, skip } from './chromium.mjs';

const cli = process.env.STOWLET_CLI;
if (!cli || !process.env.STOWLET_HOST) skip('STOWLET_CLI and STOWLET_HOST name the built programs (ctest sets them).');
try {
  execFileSync('sh', ['-c', 'command -v sqlite3'], { stdio: 'ignore' });
} catch {
  skip('sqlite3 is missing; scripts/setup installs it.');
}
const chromium = await playwright();

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'stowlet-snapshot-e2e-'));
const home = path.join(root, 'home');
const library = path.join(root, 'library');
const artifacts = process.env.STOWLET_ARTIFACTS || path.join(root, 'artifacts');
const env = { ...process.env, HOME: home, STOWLET_LIBRARY_PATH: library };
delete env.XDG_CONFIG_HOME;
delete env.XDG_DATA_HOME;

// A 40×30 PNG of one colour, made here so the pictures are real.
function png(red, green, blue) {
  const file = path.join(root, `${red}-${green}-${blue}.png`);
  execFileSync('convert', ['-size', '40x30', `xc:rgb(${red},${green},${blue})`, file]);
  return fs.readFileSync(file);
}

const SESSION = 'session=harbour-member';
const pages = {
  '/members.html': (request) =>
    (request.headers.cookie ?? '').includes(SESSION)
      ? '<!doctype html><title>Member notes</title><main><h1>Member notes</h1><p>Only members read about the tidewater schedule.</p></main>'
      : '<!doctype html><title>Member notes</title><main><p>Please sign in.</p></main>',
  '/scripted.html': () =>
    `<!doctype html><title>Built by script</title><main id="main"><p>Loading…</p></main>
    <script>
      const main = document.getElementById('main');
      main.innerHTML = '<h1>Built by script</h1><p>The kelpforest grows a foot a day in spring.</p>';
      document.body.dataset.ran = 'yes';
    </script>`,
  '/lazy.html': () =>
    `<!doctype html><title>Lazy pictures</title><style>.tall { height: 3000px; }</style>
    <main><h1>Lazy pictures</h1><p>Pictures far below the first screen.</p>
    <div class="tall"></div>
    <img id="native" loading="lazy" src="/img/red.png" alt="red">
    <img id="placeholder" src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7" data-src="/img/green.png" alt="green">
    <canvas id="drawn" width="20" height="10"></canvas>
    <div id="host"></div></main>
    <script>
      const canvas = document.getElementById('drawn').getContext('2d');
      canvas.fillStyle = 'rgb(0, 0, 255)';
      canvas.fillRect(0, 0, 20, 10);
      const shadow = document.getElementById('host').attachShadow({ mode: 'closed' });
      shadow.innerHTML = '<p class="inside">Inside a closed shadow tree.</p>';
    </script>`,
};
pages['/stalled.html'] = () => '<!doctype html><title>Stalled</title><p>Waiting.</p><img src="/img/never.png" alt="">';
const images = { '/img/red.png': png(255, 0, 0), '/img/green.png': png(0, 255, 0) };

let server;
let origin;
let context;
let worker;
let board;
const inWorker = (fn, arg) => worker.evaluate(fn, arg);
const tabOf = (url) => inWorker(async (address) => (await chrome.tabs.query({ url: address }))[0], url);

function sql(query) {
  const out = execFileSync('sqlite3', ['-json', path.join(library, 'library.sqlite'), query], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

before(async () => {
  server = http.createServer((request, response) => {
    const { pathname } = new URL(request.url, 'http://server');
    if (pages[pathname]) {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(pages[pathname](request));
    } else if (pathname === '/img/never.png') {
      // A picture whose answer never comes.
      response.writeHead(200, { 'Content-Type': 'image/png' });
    } else if (images[pathname]) {
      response.writeHead(200, { 'Content-Type': 'image/png' });
      response.end(images[pathname]);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;

  execFileSync(cli, ['install-host', 'chromium'], { env, encoding: 'utf8' });
  const loaded = path.join(root, 'extension');
  fs.cpSync(extensionDir, loaded, { recursive: true });
  const manifest = JSON.parse(fs.readFileSync(path.join(loaded, 'manifest.json'), 'utf8'));
  manifest.host_permissions.push(`${origin}/*`);
  fs.writeFileSync(path.join(loaded, 'manifest.json'), JSON.stringify(manifest));

  fs.mkdirSync(artifacts, { recursive: true });
  context = await chromium.launchPersistentContext(path.join(home, '.config/chromium'), {
    executablePath: CHROMIUM,
    headless: false,
    env,
    viewport: { width: 1000, height: 700 },
    args: [...CHROMIUM_ARGS, `--disable-extensions-except=${loaded}`, `--load-extension=${loaded}`],
  });
  worker = context.serviceWorkers()[0] || (await context.waitForEvent('serviceworker', { timeout: 30000 }));
  await context.addCookies([{ name: 'session', value: 'harbour-member', url: origin }]);
});

after(async () => {
  board?.kill('SIGTERM');
  await context?.close();
  server?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const saved = {};

test('the toolbar saves each page with its snapshot through the helper', async () => {
  for (const name of ['members', 'scripted', 'lazy']) {
    const address = `${origin}/${name}.html`;
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForLoadState('load');
    const tab = await tabOf(address);
    const outcome = await inWorker(async (target) => stowlet.saveTab(target), tab);
    assert.equal(outcome.status, 'waiting', JSON.stringify(outcome));
    saved[name] = address;
    await page.close();
  }
  execFileSync(cli, ['process'], { env, encoding: 'utf8' });
  const rows = sql(
    "SELECT json_extract(i.json,'$.sourceURL') AS url, s.file, s.source, s.bytes FROM item_snapshots s JOIN items i ON i.id=s.item_id",
  );
  assert.equal(rows.length, 3, JSON.stringify(rows));
  for (const row of rows) {
    assert.equal(row.source, 'browser');
    const html = fs.readFileSync(path.join(library, row.file), 'utf8');
    assert.equal(Buffer.byteLength(html), row.bytes);
    assert.doesNotMatch(html, /<script/i, `${row.url} kept a script`);
    saved[row.url] = html;
  }
  // What the user saw, logged in and after the scripts ran.
  assert.match(saved[saved.members], /Only members read about the tidewater schedule/);
  assert.doesNotMatch(saved[saved.members], /Please sign in/);
  assert.match(saved[saved.scripted], /The kelpforest grows a foot a day/);
  assert.doesNotMatch(saved[saved.scripted], /Loading…/);
  const lazy = saved[saved.lazy];
  assert.match(lazy, /<img id="native" src="data:image\/png;base64,/);
  assert.match(lazy, /<img id="placeholder" src="data:image\/png;base64,/);
  assert.match(lazy, /<img src="data:image\/png;base64,[^"]+" width="20" height="10"/);
  assert.match(lazy, /<template shadowrootmode="open"><p class="inside">Inside a closed shadow tree\.<\/p><\/template>/);
  // The readable text is searchable, and nothing was left in staging.
  const texts = sql("SELECT content FROM item_texts WHERE content LIKE '%kelpforest%'");
  assert.equal(texts.length, 1);
  assert.deepEqual(fs.readdirSync(path.join(library, 'staging', 'snapshots')), []);
});

test('the board shows the snapshot with no script running, and search finds the body', async () => {
  board = spawn(cli, ['serve', '--no-open'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let printed = '';
  const signIn = await new Promise((resolve, reject) => {
    board.stdout.on('data', (chunk) => {
      printed += chunk;
      const found = printed.match(/^(file:\/\/\S+)$/m);
      if (found) resolve(found[1]);
    });
    board.on('exit', () => reject(new Error(`stowlet serve ended: ${printed}`)));
  });
  const page = await context.newPage();
  await page.goto(signIn);
  await page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/$/);
  await page.waitForSelector('.card.placed');

  await page.keyboard.press('/');
  await page.keyboard.type('kelpforest');
  await page.waitForFunction(() => document.querySelectorAll('.card').length === 1);
  assert.match(await page.locator('.card').first().innerText(), /Built by script/);

  await page.locator('.card').first().click();
  await page.keyboard.press('Enter');
  await page.waitForSelector('.view iframe.view-snapshot');
  assert.equal(await page.locator('.view iframe.view-snapshot').getAttribute('sandbox'), '');
  // The frame's document follows its element once it has navigated.
  let frame;
  for (let waited = 0; !frame && waited < 15000; waited += 100) {
    frame = page.frames().find((each) => each.url().includes('/snapshots/'));
    if (!frame) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.ok(frame, 'no snapshot frame');
  await frame.waitForSelector('main p');
  assert.equal(await frame.locator('main p').innerText(), 'The kelpforest grows a foot a day in spring.');
  // No script is in it, and its document has an origin of its own: the
  // board's cookie and API are out of its reach.
  assert.equal(await frame.evaluate(() => document.scripts.length), 0);
  assert.equal(await frame.evaluate(() => window.origin), 'null');
  await page.screenshot({ path: path.join(artifacts, 'snapshot-in-board.png') });
  await page.click('.view-snapshots button:text("Reader")');
  await page.waitForSelector('.view .view-reader p');
  assert.match(await page.locator('.view .view-reader').innerText(), /kelpforest grows a foot/);
  await page.screenshot({ path: path.join(artifacts, 'snapshot-reader-in-board.png') });
  await page.close();
});

test('a page that keeps the snapshot waiting gives none in time, and the capture goes on', async () => {
  const address = `${origin}/stalled.html`;
  const page = await context.newPage();
  await page.goto(address, { waitUntil: 'domcontentloaded' });
  const tab = await tabOf(address);
  const started = Date.now();
  assert.equal(await inWorker(async (id) => stowlet.takeSnapshot(id, 500), tab.id), null);
  assert.ok(Date.now() - started < 5000);
  await page.close();
});

test('a helper that knows no snapshots still takes the capture, without one', async () => {
  // What an older helper answers to an action it does not know, on the real
  // extension's own code path.
  const answer = await inWorker(async () => {
    const older = () => ({
      ask: async (message) =>
        message.action.startsWith('snapshot') ? { ok: false, error: 'Unsupported native action.' } : { ok: true },
      close() {},
    });
    return stowlet.sendSnapshot({ html: '<p>x</p>', text: 'x', taken: 1 }, older);
  });
  assert.equal(answer, null);
});
