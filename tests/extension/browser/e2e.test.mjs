// The whole road in a real browser: Chromium loads the unpacked extension
// with the host manifest that `stowlet install-host chromium` wrote, saves
// pages and an image served from a TEST-NET address in a network namespace
// (public to the library's address guard, which stays as it is), and
// `stowlet process` turns the captures into items with their media and
// thumbnails. Needs root for the namespace; skips (77) without it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { CHROMIUM, CHROMIUM_ARGS, extensionDir, fixtureDir, playwright, skip } from './chromium.mjs';
import { NativeHost } from '../unit/nativehost.mjs';

const cli = process.env.STOWLET_CLI;
if (!cli || !process.env.STOWLET_HOST) skip('STOWLET_CLI and STOWLET_HOST name the built programs (ctest sets them).');
if (process.getuid() !== 0) skip('the test web server needs a network namespace, which needs root.');
for (const tool of ['ip', 'sqlite3', 'convert', 'ffmpeg']) {
  try {
    execFileSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' });
  } catch {
    skip(`${tool} is missing; scripts/setup installs it.`);
  }
}
const chromium = await playwright();

// A /30 of TEST-NET-2 of its own, so that runs side by side do not meet.
const block = 4 * Math.floor(Math.random() * 64);
const gateway = `198.51.100.${block + 1}`;
const server = `198.51.100.${block + 2}`;
const origin = `http://${server}`;
const namespace = `stowlet-e2e-${process.pid}`;
const outerLink = `se${process.pid % 100000}a`;
const innerLink = `se${process.pid % 100000}b`;
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'stowlet-e2e-'));
const home = path.join(root, 'home');
const library = path.join(root, 'library');
const artifacts = process.env.STOWLET_ARTIFACTS || path.join(root, 'artifacts');
const env = { ...process.env, HOME: home, STOWLET_LIBRARY_PATH: library };
delete env.XDG_CONFIG_HOME;
delete env.XDG_DATA_HOME;

const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
let serverProcess;
let processor;
let context;
let worker;
let extensionID;
let hostManifest;

function cleanUp() {
  for (const child of [processor, serverProcess]) if (child && child.exitCode === null) child.kill('SIGKILL');
  try {
    ip('netns', 'del', namespace);
  } catch {
    // Never created, or already gone.
  }
}
process.on('exit', cleanUp);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(1));

async function until(what, check, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`Timed out waiting for ${what}.`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

function items() {
  const out = execFileSync('sqlite3', ['-json', path.join(library, 'library.sqlite'), 'SELECT json FROM items'], { encoding: 'utf8' });
  return (out.trim() ? JSON.parse(out) : []).map((row) => JSON.parse(row.json));
}

function stowlet(...args) {
  return execFileSync(cli, args, { env, encoding: 'utf8', timeout: 120000 });
}

// Calls what the toolbar button or a menu item calls, inside the worker.
const inWorker = (fn, arg) => worker.evaluate(fn, arg);
const tabOf = (url) => inWorker(async (address) => (await chrome.tabs.query({ url: address }))[0], url);
const badgeOf = (tabId) => inWorker((id) => chrome.action.getBadgeText({ tabId: id }), tabId);

before(async () => {
  try {
    ip('netns', 'add', namespace);
  } catch (error) {
    skip(`network namespaces are not available here (${String(error.stderr || error.message).trim()}).`);
  }
  ip('link', 'add', outerLink, 'type', 'veth', 'peer', 'name', innerLink);
  ip('link', 'set', innerLink, 'netns', namespace);
  ip('addr', 'add', `${gateway}/30`, 'dev', outerLink);
  ip('link', 'set', outerLink, 'up');
  ip('netns', 'exec', namespace, 'ip', 'addr', 'add', `${server}/30`, 'dev', innerLink);
  ip('netns', 'exec', namespace, 'ip', 'link', 'set', innerLink, 'up');
  ip('netns', 'exec', namespace, 'ip', 'link', 'set', 'lo', 'up');

  const jpeg = path.join(root, 'photo.jpg');
  execFileSync('convert', ['-size', '640x480', 'gradient:#0f766e-#f6c177', '-quality', '85', jpeg]);
  const mp4 = path.join(root, 'clip.mp4');
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-t', '1',
    '-pix_fmt', 'yuv420p', mp4]);
  serverProcess = spawn('ip', ['netns', 'exec', namespace, process.execPath,
    path.join(path.dirname(new URL(import.meta.url).pathname), 'server.mjs'), server, '80', fixtureDir, jpeg, mp4],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  await until('the test web server', async () => (await fetch(`${origin}/articles/tide-pools.html`)).ok);

  // The real installer writes the manifest where this Chromium looks for it.
  const installed = execFileSync(cli, ['install-host', 'chromium'], { env, encoding: 'utf8' });
  hostManifest = installed.match(/^Manifest: (.+)$/m)[1];
  assert.equal(hostManifest, path.join(home, '.config/chromium/NativeMessagingHosts/com.stowlet.capture.json'));

  // The extension asks for the test server's address only when it needs it
  // (an optional permission, granted through a prompt no test can answer):
  // the copy under test has it granted from the start, as a user who allowed
  // it would.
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
  worker = context.serviceWorkers()[0] || await context.waitForEvent('serviceworker', { timeout: 30000 });
  extensionID = new URL(worker.url()).host;
  // X pages come from the fixture, their pictures from the test server.
  const xPage = fs.readFileSync(path.join(fixtureDir, 'x-thread.html'), 'utf8').replaceAll('https://pbs.twimg.com/', `${origin}/pbs/`);
  await context.route('https://x.com/**', (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: xPage }));
});

after(async () => {
  await context?.close();
  cleanUp();
  fs.rmSync(root, { recursive: true, force: true });
});

test('the extension loads with the id the installed manifest allows', () => {
  const manifest = JSON.parse(fs.readFileSync(hostManifest, 'utf8'));
  assert.ok(manifest.allowed_origins.includes(`chrome-extension://${extensionID}/`), `${extensionID} not in ${manifest.allowed_origins}`);
});

let articleTab;
const article = `${origin}/articles/tide-pools.html`;

test('the toolbar button saves a page into the inbox, and stowlet process files it', async () => {
  const page = await context.newPage();
  await page.goto(article);
  await page.evaluate(() => getSelection().selectAllChildren(document.getElementById('lede')));
  articleTab = await tabOf(article);

  const outcome = await inWorker(async (tab) => stowlet.onActionClick(tab), articleTab);
  assert.equal(outcome.status, 'waiting', JSON.stringify(outcome));
  assert.equal(await badgeOf(articleTab.id), '✓');

  assert.match(stowlet('process'), /./);
  const [item] = items();
  assert.equal(item.source, 'web');
  assert.equal(item.title, 'Reading the Tide Pools');
  assert.equal(item.text, 'Low tide opens a window of about two hours.');
  assert.equal(item.sourceURL, article);
  assert.equal(item.isPartial, false);
  assert.equal(item.attachments.length, 1);
  const [preview] = item.attachments;
  assert.equal(preview.role, 'preview');
  assert.equal(preview.remoteURL, `${origin}/media/tide-pool.jpg`);
  assert.equal(preview.error, undefined);
  assert.equal(preview.width, 640);
  assert.ok(fs.statSync(path.join(library, preview.path)).size > 1000);
  assert.ok(fs.statSync(path.join(library, preview.thumbnailPath)).size > 500);

  // The receipt the extension would ask for now tells it was filed.
  const host = new NativeHost(JSON.parse(fs.readFileSync(hostManifest, 'utf8')).path, `chrome-extension://${extensionID}/`, env);
  const receipt = await host.ask({ action: 'receipt', requestID: outcome.requestID });
  assert.deepEqual(receipt, { ok: true, requestID: outcome.requestID, state: 'done', result: '{"duplicate":false,"partial":false}' });
  await host.close();
});

test('with the processor running, the receipt tells the outcome', async (t) => {
  processor = spawn(cli, ['process', '--watch'], { env, stdio: 'ignore' });
  await inWorker(() => chrome.storage.local.set({ collection: 'Field notes' }));

  await t.test('an image from the context menu becomes an item of its own', async () => {
    const outcome = await inWorker(async ({ tab, src }) => stowlet.onMenuClick({
      menuItemId: 'save-image', mediaType: 'image', srcUrl: src, pageUrl: tab.url, frameId: 0, editable: false,
    }, tab), { tab: articleTab, src: `${origin}/media/anemone.jpg` });
    assert.equal(outcome.status, 'saved', JSON.stringify(outcome));
    assert.equal(await badgeOf(articleTab.id), '✓');
    const item = items().find((entry) => entry.dedupeKey === `image:${origin}/media/anemone.jpg`);
    assert.ok(item, 'an item keyed by the image');
    assert.equal(item.text, 'A green anemone, half closed');
    assert.equal(item.attachments[0].role, 'original');
    assert.ok(fs.existsSync(path.join(library, item.attachments[0].thumbnailPath)));
    assert.equal(item.collectionIDs.length, 1);
    const names = execFileSync('sqlite3', [path.join(library, 'library.sqlite'), 'SELECT name FROM collections'], { encoding: 'utf8' });
    assert.equal(names.trim(), 'Field notes');
  });

  await t.test('an X post is read by its reader, with its photos, thread and avatar', async () => {
    const address = 'https://x.com/ada_lovelace/status/1790000000000000002';
    const page = await context.newPage();
    await page.goto(address);
    const tab = await tabOf(address);
    const outcome = await inWorker(async (target) => stowlet.onActionClick(target), tab);
    assert.equal(outcome.status, 'saved', JSON.stringify(outcome));
    const item = items().find((entry) => entry.dedupeKey === 'x:1790000000000000002');
    assert.ok(item, 'an item keyed by the post');
    assert.equal(item.source, 'x');
    assert.equal(item.author, 'Ada Lovelace');
    assert.equal(item.isPartial, false);
    assert.equal(item.thread.length, 2);
    assert.equal(item.quotedPost.author, 'Charles Babbage');
    assert.deepEqual(item.attachments.map((a) => [a.kind, a.role, !!a.path, !!a.thumbnailPath]), [
      ['image', 'original', true, true], ['image', 'original', true, true]]);
    assert.ok(item.avatarPath && fs.existsSync(path.join(library, item.avatarPath)));
    await page.close();
  });

  await t.test('the same page again is already saved', async () => {
    const outcome = await inWorker(async (tab) => stowlet.saveTab(tab), articleTab);
    assert.equal(outcome.status, 'already-saved', JSON.stringify(outcome));
    assert.equal(await badgeOf(articleTab.id), '✓');
    assert.equal(items().filter((entry) => entry.dedupeKey.startsWith('url:')).length, 1);
  });

  await t.test('a streamed video is refused before anything is sent', async () => {
    const before = items().length;
    const outcome = await inWorker(async (tab) => stowlet.onMenuClick({
      menuItemId: 'save-video', mediaType: 'video', srcUrl: `blob:${tab.url}`, pageUrl: tab.url, frameId: 0,
    }, tab), articleTab);
    assert.equal(outcome.status, 'failed');
    assert.match(outcome.detail, /no file address/);
    assert.equal(await badgeOf(articleTab.id), '×');
    assert.equal(items().length, before);
  });

  await t.test('without the host manifest the popup says how to install', async () => {
    fs.renameSync(hostManifest, `${hostManifest}.away`);
    try {
      const outcome = await inWorker(async (tab) => stowlet.onMenuClick({
        menuItemId: 'save-link', linkUrl: tab.url.replace('tide-pools', 'kelp-forests'), pageUrl: tab.url, frameId: 0,
      }, tab), articleTab);
      assert.equal(outcome.status, 'not-installed', JSON.stringify(outcome));
      assert.equal(await badgeOf(articleTab.id), '?');
      const popup = await context.newPage();
      await popup.setViewportSize({ width: 372, height: 300 });
      await popup.goto(`chrome-extension://${extensionID}/popup.html?tab=${articleTab.id}`);
      await popup.waitForSelector('.status-not-installed');
      assert.equal(await popup.textContent('#command'), 'stowlet install-host chromium');
      assert.equal(await popup.isVisible('#install'), true);
      await popup.locator('body').screenshot({ path: path.join(artifacts, 'popup-not-installed.png') });
      await popup.close();
    } finally {
      fs.renameSync(`${hostManifest}.away`, hostManifest);
    }
  });

  await t.test('after a save the popup shows it, in light and dark', async () => {
    const outcome = await inWorker(async (tab) => stowlet.saveTab(tab), articleTab);
    assert.equal(outcome.status, 'already-saved');
    const done = await inWorker(async ({ tab, src }) => stowlet.onMenuClick({
      menuItemId: 'save-image', mediaType: 'image', srcUrl: src, pageUrl: tab.url, frameId: 0,
    }, tab), { tab: articleTab, src: `${origin}/media/tide-pool-close.jpg` });
    assert.equal(done.status, 'saved');
    const popup = await context.newPage();
    await popup.setViewportSize({ width: 372, height: 300 });
    for (const scheme of ['light', 'dark']) {
      await popup.emulateMedia({ colorScheme: scheme });
      await popup.goto(`chrome-extension://${extensionID}/popup.html?tab=${articleTab.id}`);
      await popup.waitForSelector('.status-saved');
      assert.equal(await popup.textContent('#headline'), 'Saved');
      assert.equal(await popup.textContent('#title'), 'Reading the Tide Pools');
      assert.equal(await popup.isVisible('#install'), false);
      await popup.locator('body').screenshot({ path: path.join(artifacts, `popup-saved-${scheme}.png`) });
    }
    await popup.close();
  });

  await t.test('the options page reports the helper and its inbox', async () => {
    const options = await context.newPage();
    await options.setViewportSize({ width: 720, height: 560 });
    await options.goto(`chrome-extension://${extensionID}/options.html`);
    await options.waitForSelector('#host-status.status-saved');
    const summary = await options.textContent('#host-text');
    assert.match(summary, /^Connected · \d+ saved/);
    assert.equal(await options.inputValue('#collection'), 'Field notes');
    await options.screenshot({ path: path.join(artifacts, 'options.png') });
    await options.close();
  });

  processor.kill('SIGTERM');
});

// What the user reads: the popup and the options page follow each capture to
// its end, say why one is partial or refused, and keep what the helper could
// not take.
test('outcomes the user can trust', async (t) => {
  const storedOutcome = () => inWorker(async () => (await chrome.storage.session.get('outcomes')).outcomes?.last);
  const kept = () => inWorker(async () => (await chrome.storage.local.get('undelivered')).undelivered ?? []);
  async function openPopup(tabId) {
    const popup = await context.newPage();
    await popup.setViewportSize({ width: 372, height: 300 });
    await popup.goto(`chrome-extension://${extensionID}/popup.html?tab=${tabId}`);
    return popup;
  }
  const headline = (popup) => popup.textContent('#headline');
  const shoot = (popup, name) => popup.locator('body').screenshot({ path: path.join(artifacts, `${name}.png`) });

  await t.test('"Saving…" ends at the acknowledgement and the open popup follows the capture past the worker', async () => {
    const link = `${origin}/articles/salt-marsh.html`;
    await inWorker(({ tab, url }) => {
      globalThis.saving = { settled: false };
      stowlet.onMenuClick({ menuItemId: 'save-link', linkUrl: url, pageUrl: tab.url, frameId: 0 }, tab)
        .then((outcome) => Object.assign(globalThis.saving, { settled: true, outcome }));
    }, { tab: articleTab, url: link });
    const acknowledged = await until('the acknowledged outcome', async () => {
      const last = await storedOutcome();
      return last?.url === link && last.status !== 'saving' && last;
    });
    assert.equal(acknowledged.status, 'waiting', JSON.stringify(acknowledged));
    // The worker still asks for receipts: the acknowledgement did not wait for them.
    assert.equal(await inWorker(() => globalThis.saving.settled), false);

    const popup = await openPopup(articleTab.id);
    assert.equal(await headline(popup), 'Saved to the inbox');
    // The capture made without the host manifest was kept, and now goes.
    const [undelivered] = await kept();
    assert.equal(undelivered.url, article.replace('tide-pools', 'kelp-forests'));
    assert.equal(await popup.textContent('#resend'), 'Send the kept capture again');
    await popup.click('#resend');
    await until('the kept capture to be delivered', async () => (await kept()).length === 0);
    assert.equal(await popup.isVisible('#resend'), false);
    // The worker's own questions end with the row still queued.
    const { outcome } = await until('the worker to stop asking', () => inWorker(() => globalThis.saving.settled && globalThis.saving));
    assert.equal(outcome.status, 'waiting');
    assert.equal(await headline(popup), 'Saved to the inbox');

    stowlet('process');
    await until('the popup to tell it was filed', async () => (await headline(popup)) === 'Saved');
    assert.equal(await badgeOf(articleTab.id), '✓');
    assert.equal((await storedOutcome()).status, 'saved');
    await popup.close();
  });

  processor = spawn(cli, ['process', '--watch'], { env, stdio: 'ignore' });

  await t.test('the same page again: the popup says it was already saved', async () => {
    const outcome = await inWorker(async (tab) => stowlet.saveTab(tab), articleTab);
    assert.equal(outcome.status, 'already-saved', JSON.stringify(outcome));
    const popup = await openPopup(articleTab.id);
    await popup.waitForSelector('.status-already-saved');
    assert.equal(await headline(popup), 'Already saved');
    await shoot(popup, 'popup-already-saved');

    const saved = await inWorker(async ({ tab, src }) => stowlet.onMenuClick({
      menuItemId: 'save-image', mediaType: 'image', srcUrl: src, pageUrl: tab.url, frameId: 0,
    }, tab), { tab: articleTab, src: `${origin}/media/sea-star.jpg` });
    assert.equal(saved.status, 'saved', JSON.stringify(saved));
    await popup.waitForSelector('.status-saved');
    assert.equal(await headline(popup), 'Saved');
    assert.equal(await popup.isVisible('#resend'), false);
    await shoot(popup, 'popup-saved');
    await popup.close();
  });

  await t.test('a partial capture says what made it partial', async () => {
    const outcome = await inWorker(async (tab) => stowlet.onMenuClick({
      menuItemId: 'save-link', linkUrl: 'https://x.com/ada_lovelace/status/1790000000000000077', pageUrl: tab.url, frameId: 0,
    }, tab), articleTab);
    assert.equal(outcome.status, 'partial', JSON.stringify(outcome));
    assert.equal(outcome.cause, 'unread');
    const item = items().find((entry) => entry.dedupeKey === 'x:1790000000000000077');
    assert.equal(item.isPartial, true);
    const popup = await openPopup(articleTab.id);
    await popup.waitForSelector('.status-partial');
    assert.equal(await headline(popup), 'Saved, but not all of it could be read');
    assert.match(await popup.textContent('#note'), /Only the post's address was saved/);
    await shoot(popup, 'popup-partial');
    await popup.close();
  });

  await t.test('a video from the menu is kept and lists as a video', async () => {
    const page = `${origin}/articles/clips.html`;
    const outcome = await inWorker(async ({ tab, src, pageUrl }) => stowlet.onMenuClick({
      menuItemId: 'save-video', mediaType: 'video', srcUrl: src, pageUrl, frameId: 0,
    }, tab), { tab: articleTab, src: `${origin}/video/clip.mp4`, pageUrl: page });
    assert.equal(outcome.status, 'saved', JSON.stringify(outcome));
    const item = items().find((entry) => entry.sourceURL === page);
    assert.deepEqual(item.attachments.map((a) => [a.kind, a.role, !!a.path]), [['video', 'original', true]]);
    const line = stowlet('list', '--kind', 'video').split('\n').find((entry) => entry.startsWith(item.id.slice(0, 8)));
    assert.match(line ?? '', /^\w{8} {2}\S+ {2}video {2}/, stowlet('list'));
  });

  await t.test('a refusal from a menu shows in the popup that the badge then opens', async () => {
    const outcome = await inWorker(async (tab) => stowlet.onMenuClick({
      menuItemId: 'save-video', mediaType: 'video', srcUrl: `blob:${tab.url}`, pageUrl: tab.url, frameId: 0,
    }, tab), articleTab);
    assert.equal(outcome.status, 'failed');
    assert.match(await inWorker((id) => chrome.action.getPopup({ tabId: id }), articleTab.id), /\/popup\.html$/);
    const popup = await openPopup(articleTab.id);
    await popup.waitForSelector('.status-failed');
    assert.equal(await headline(popup), 'Not saved');
    assert.match(await popup.textContent('#detail'), /no file address/);
    await shoot(popup, 'popup-refused');
    await popup.close();
  });

  await t.test('the options page lists recent captures and offers the collections', async () => {
    const options = await context.newPage();
    await options.setViewportSize({ width: 720, height: 900 });
    await options.goto(`chrome-extension://${extensionID}/options.html`);
    await options.waitForSelector('#recent li');
    const rows = await options.locator('#recent li').allTextContents();
    assert.ok(rows.length >= 5, rows.join('\n'));
    assert.match(rows[0], /Not saved/);
    assert.ok(rows.some((row) => /Saved, but not all of it could be read/.test(row)), rows.join('\n'));
    await until('the collections', async () => (await options.locator('#collections option').count()) > 0);
    assert.deepEqual(await options.locator('#collections option').evaluateAll((list) => list.map((o) => o.value)), ['Field notes']);
    await options.screenshot({ path: path.join(artifacts, 'options-recent.png') });
    await options.close();
  });

  processor.kill('SIGTERM');
  await new Promise((resolve) => {
    if (processor.exitCode !== null) resolve();
    else processor.once('exit', resolve);
  });

  await t.test('a broken library: the helper says why, and the capture is kept and sent again', async () => {
    fs.renameSync(library, `${library}.away`);
    fs.writeFileSync(library, 'a file where the library should be');
    let popup;
    try {
      const outcome = await inWorker(async (tab) => stowlet.saveTab(tab), articleTab);
      assert.equal(outcome.status, 'failed', JSON.stringify(outcome));
      assert.ok(outcome.detail.includes(library), outcome.detail);
      assert.doesNotMatch(outcome.detail, /stopped before it answered/);
      assert.equal((await kept()).length, 1);
      popup = await openPopup(articleTab.id);
      await popup.waitForSelector('.status-failed');
      assert.ok((await popup.textContent('#detail')).includes(library));
      assert.equal(await headline(popup), 'Not saved');
      assert.equal(await popup.isVisible('#resend'), true);
      await shoot(popup, 'popup-helper-failed');
    } finally {
      fs.rmSync(library);
      fs.renameSync(`${library}.away`, library);
    }
    const [payload] = await kept();
    await popup.click('#resend');
    await until('the kept capture to be delivered', async () => (await kept()).length === 0);
    assert.equal(await popup.isVisible('#resend'), false);
    const inbox = execFileSync('sqlite3', ['-json', path.join(library, 'library.sqlite'), 'SELECT request_id, state FROM inbox'], { encoding: 'utf8' });
    assert.deepEqual(JSON.parse(inbox).find((row) => row.request_id === payload.requestID), { request_id: payload.requestID, state: 'queued' });
    await popup.close();
  });
});
