// The snapshot of a saved page in a real browser, against Chromium's own
// MHTML capture of the same page: headless Chromium with the unpacked
// extension and the real stowlet-host (installed by `stowlet install-host
// chromium` into a scratch home), three pages served from loopback (an
// article with pictures, a stylesheet and a web font; a long text; a
// gallery of lazy pictures). Each round, for each page, one of each in turn
// (alternately first): ours, from the toolbar's start to the helper's
// acknowledgement of the finished snapshot (the page written out with its
// pictures inlined, its readable text, every chunk on disk), and the
// reference, chrome.pageCapture.saveAsMHTML until its file is in hand; and
// a second reference, that MHTML sent through the same helper in the same
// chunks until acknowledged, as a snapshot made by the browser would be.
// Prints per page the min / median / max of our time, the reference's, and
// the paired ratios of time and size (goals: time at most 1.5×, size at
// most 1.2×).
//
//   node bench/snapshot/snapshot-bench.mjs STOWLET STOWLET_HOST [ROUNDS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [cli, hostProgram, roundsText] = process.argv.slice(2);
if (!cli || !hostProgram) {
  console.error('usage: node snapshot-bench.mjs STOWLET STOWLET_HOST [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsText ?? 7);
const here = path.dirname(fileURLToPath(import.meta.url));
const checkout = path.join(here, '..', '..');
const { chromium } = await import(path.join(checkout, 'tests', 'extension', 'node_modules', 'playwright-core', 'index.mjs'));

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'stowlet-snapshot-bench-'));
const home = path.join(root, 'home');
const env = { ...process.env, HOME: home, STOWLET_LIBRARY_PATH: path.join(root, 'library') };
delete env.XDG_CONFIG_HOME;
delete env.XDG_DATA_HOME;

// Real JPEGs of photo-like size, and a font file.
function jpeg(name, size, from, to) {
  const file = path.join(root, `${name}.jpg`);
  execFileSync('convert', ['-size', size, `plasma:${from}-${to}`, '-quality', '82', file]);
  return fs.readFileSync(file);
}
const files = {};
for (let i = 0; i < 8; i += 1) files[`/img/photo-${i}.jpg`] = jpeg(`photo-${i}`, '1200x800', '#0f766e', '#f6c177');
for (let i = 0; i < 24; i += 1) files[`/img/thumb-${i}.jpg`] = jpeg(`thumb-${i}`, '400x300', '#334155', '#fde68a');
files['/font.ttf'] = fs.readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf');
const paragraph = (i) =>
  `<p>Paragraph ${i} of the page: the tide goes out twice a day, and the pools it leaves hold anemones, crabs and small fish that wait for the water to come back. Walk on the bare rock, not on the weed.</p>`;
files['/style.css'] = Buffer.from(
  `@font-face { font-family: Body; src: url(/font.ttf); } body { font: 18px/1.6 Body, serif; max-width: 46em; margin: auto; }
   figure { margin: 2em 0; } img { max-width: 100%; height: auto; } .grid { display: grid; grid-template-columns: repeat(3, 1fr); gap: 8px; }
   header { background: url(/img/thumb-0.jpg) center / cover; height: 120px; }`,
);
const pages = {
  '/article.html': `<!doctype html><html><head><title>Reading the tide pools</title><link rel="stylesheet" href="/style.css"></head>
    <body><header></header><h1>Reading the tide pools</h1>${[...Array(8).keys()].map((i) => `${paragraph(i)}<figure><img src="/img/photo-${i}.jpg" width="1200" height="800"><figcaption>Pool ${i}</figcaption></figure>`).join('')}
    <script>document.querySelector('h1').dataset.ready = 'yes';</script></body></html>`,
  '/long.html': `<!doctype html><html><head><title>A long read</title><link rel="stylesheet" href="/style.css"></head>
    <body><h1>A long read</h1>${[...Array(400).keys()].map(paragraph).join('')}</body></html>`,
  '/gallery.html': `<!doctype html><html><head><title>Gallery</title><link rel="stylesheet" href="/style.css"></head>
    <body><h1>Gallery</h1><div class="grid">${[...Array(24).keys()].map((i) => `<img loading="lazy" src="/img/thumb-${i}.jpg" width="400" height="300">`).join('')}</div></body></html>`,
};

const server = http.createServer((request, response) => {
  const { pathname } = new URL(request.url, 'http://server');
  if (pages[pathname]) {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(pages[pathname]);
  } else if (files[pathname]) {
    const type = pathname.endsWith('.css') ? 'text/css' : pathname.endsWith('.ttf') ? 'font/ttf' : 'image/jpeg';
    response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'max-age=3600' });
    response.end(files[pathname]);
  } else {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

execFileSync(cli, ['install-host', 'chromium'], { env, encoding: 'utf8' });
const loaded = path.join(root, 'extension');
fs.cpSync(path.join(checkout, 'extension'), loaded, { recursive: true });
const manifest = JSON.parse(fs.readFileSync(path.join(loaded, 'manifest.json'), 'utf8'));
manifest.host_permissions.push(`${origin}/*`);
// The reference capture needs its own permission; the extension asks for none.
manifest.permissions.push('pageCapture');
fs.writeFileSync(path.join(loaded, 'manifest.json'), JSON.stringify(manifest));

const context = await chromium.launchPersistentContext(path.join(home, '.config/chromium'), {
  executablePath: process.env.STOWLET_CHROMIUM || '/usr/bin/chromium',
  headless: false,
  env,
  viewport: { width: 1200, height: 800 },
  args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
    `--disable-extensions-except=${loaded}`, `--load-extension=${loaded}`],
});
const worker = context.serviceWorkers()[0] || (await context.waitForEvent('serviceworker', { timeout: 30000 }));

async function ours(tabId) {
  return worker.evaluate(async (id) => {
    const start = performance.now();
    // As the toolbar does it: the helper starts while the page is written out.
    const helper = stowlet.connectHelper();
    const snapshot = await stowlet.takeSnapshot(id);
    const taken = performance.now();
    const sent = await stowlet.sendSnapshot(snapshot, () => helper);
    if (!sent || sent.error) throw new Error(`snapshot not acknowledged: ${JSON.stringify(sent)}`);
    const end = performance.now();
    return { ms: end - start, takeMs: taken - start, bytes: new TextEncoder().encode(snapshot.html).length };
  }, tabId);
}

async function reference(tabId) {
  return worker.evaluate(async (id) => {
    const start = performance.now();
    // The file is whole when the callback comes.
    const blob = await new Promise((resolve) => chrome.pageCapture.saveAsMHTML({ tabId: id }, resolve));
    return { ms: performance.now() - start, bytes: blob.size };
  }, tabId);
}

// The same MHTML taken to the same end as ours: read, and sent to the
// helper in the same chunks until its last one is on disk. What the page
// costs to write out is then the only difference.
async function referenceDelivered(tabId) {
  return worker.evaluate(async (id) => {
    const start = performance.now();
    const helper = stowlet.connectHelper();
    const blob = await new Promise((resolve) => chrome.pageCapture.saveAsMHTML({ tabId: id }, resolve));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const sent = await stowlet.sendSnapshot(
      { bytes, type: 'multipart/related', text: '', taken: Date.now() / 1000 },
      () => helper,
    );
    if (!sent || sent.error) throw new Error(`MHTML not acknowledged: ${JSON.stringify(sent)}`);
    return { ms: performance.now() - start, bytes: bytes.length };
  }, tabId);
}

const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted[sorted.length - 1]];
};
const line = (name, values, unit, decimals) =>
  console.log(`${name.padEnd(44)} ${spread(values).map((v) => v.toFixed(decimals).padStart(9)).join(' ')} ${unit}`);

console.log(`${rounds} rounds per page`.padEnd(44), '      min    median       max');
try {
  for (const name of Object.keys(pages)) {
    const page = await context.newPage();
    await page.goto(`${origin}${name}`);
    await page.waitForLoadState('load');
    const tabId = await worker.evaluate(async (address) => (await chrome.tabs.query({ url: address }))[0].id, `${origin}${name}`);
    const runs = { ours: [], theirs: [], delivered: [] };
    // One of each first, so that all find the page's files in the cache.
    await ours(tabId);
    await reference(tabId);
    await referenceDelivered(tabId);
    const each = [
      async () => runs.ours.push(await ours(tabId)),
      async () => runs.theirs.push(await reference(tabId)),
      async () => runs.delivered.push(await referenceDelivered(tabId)),
    ];
    for (let round = 0; round < rounds; round += 1) {
      // Each takes its turn first.
      for (let turn = 0; turn < each.length; turn += 1) await each[(round + turn) % each.length]();
    }
    line(`${name}: snapshot to acknowledgement`, runs.ours.map((r) => r.ms), 'ms', 1);
    line('  of which taking it in the page', runs.ours.map((r) => r.takeMs), 'ms', 1);
    line(`${name}: saveAsMHTML`, runs.theirs.map((r) => r.ms), 'ms', 1);
    line('  time ratio ours / MHTML', runs.ours.map((r, i) => r.ms / runs.theirs[i].ms), 'x', 2);
    line('  size ours / MHTML', runs.ours.map((r, i) => r.bytes / runs.theirs[i].bytes), 'x', 2);
    line(`${name}: MHTML to acknowledgement`, runs.delivered.map((r) => r.ms), 'ms', 1);
    line('  time ratio ours / MHTML delivered', runs.ours.map((r, i) => r.ms / runs.delivered[i].ms), 'x', 2);
    console.log(`  sizes: ours ${runs.ours[0].bytes} bytes, MHTML ${runs.theirs[0].bytes} bytes`);
    await page.close();
  }
} finally {
  await context.close();
  server.close();
  fs.rmSync(root, { recursive: true, force: true });
}
