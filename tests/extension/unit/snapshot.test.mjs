// The extension's side of a snapshot's journey, against the real
// stowlet-host: the page and its text cut into chunks within the helper's
// message limit, each acknowledged, the upload finished and whole on disk;
// an older helper that knows no snapshots means no snapshot, never a failure;
// a helper that stops mid-way still leaves the upload's id for the capture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { base64URL, sendSnapshot, UNSUPPORTED } from '../../../extension/lib/snapshot.js';
import { NativeHost } from './nativehost.mjs';

const executable = process.env.STOWLET_HOST;
const extensionID = process.env.STOWLET_DEV_EXTENSION_ID;
const skip = !executable || !extensionID ? 'STOWLET_HOST and STOWLET_DEV_EXTENSION_ID name the built host' : false;

test('base64url is what the helper reads: no padding, URL letters', () => {
  const bytes = new Uint8Array([0xfb, 0xff, 0xfe, 0x00, 0x41, 0x3e]);
  // Every remainder of three: whole, one byte over, two over; and none.
  for (const length of [0, 1, 2, 3, 4, 5, 6]) {
    const some = bytes.subarray(0, length);
    assert.equal(base64URL(some), Buffer.from(some).toString('base64url'), `${length} bytes`);
  }
  const large = new Uint8Array(200000).map((_, i) => (i * 7919) & 0xff);
  assert.equal(base64URL(large), Buffer.from(large).toString('base64url'));
});

describe('a snapshot through the real helper', { skip }, () => {
  let library;
  let host;
  const sent = [];
  // The helper as the extension's connection: every message written down.
  const open = () => ({
    ask: (message) => {
      sent.push(message);
      return host.ask(message);
    },
    close() {},
  });
  before(() => {
    library = fs.mkdtempSync(path.join(os.tmpdir(), 'stowlet-ext-snapshot-'));
    host = new NativeHost(executable, `chrome-extension://${extensionID}/`, { STOWLET_LIBRARY_PATH: library });
  });
  after(async () => {
    assert.equal(await host.close(), 0);
    fs.rmSync(library, { recursive: true, force: true });
  });

  test('chunks within the message limit make the whole page on disk', async () => {
    // Several chunks, with characters of several bytes across their edges.
    const html = `<p>${'tide pool é ✓ '.repeat(120000)}</p>`;
    const result = await sendSnapshot({ html, text: 'Readable words', taken: 1700000000.5 }, open);
    assert.equal(result.error, undefined);
    assert.match(result.uploadID, /^[0-9A-F-]{36}$/);
    const chunks = sent.filter((message) => message.action === 'snapshotChunk');
    assert.ok(chunks.filter((message) => message.part === 'page').length >= 3);
    for (const message of sent) assert.ok(Buffer.byteLength(JSON.stringify(message)) <= 1000000);
    const folder = path.join(library, 'staging', 'snapshots', result.uploadID);
    assert.equal(fs.readFileSync(path.join(folder, 'page'), 'utf8'), html);
    assert.equal(fs.readFileSync(path.join(folder, 'text'), 'utf8'), 'Readable words');
  });

  test('a helper that stops mid-way leaves the upload named, with its reason', async () => {
    let asked = 0;
    const failing = () => ({
      ask: (message) => (++asked === 2 ? Promise.reject(new Error('The helper went away.')) : host.ask(message)),
      close() {},
    });
    const result = await sendSnapshot({ html: 'x'.repeat(800000), text: '', taken: 1 }, failing);
    assert.match(result.uploadID, /^[0-9A-F-]{36}$/);
    assert.equal(result.error, 'The helper went away.');
  });
});

test('chunks go on while earlier ones are written, and a refused one ends the upload with its reason', async () => {
  const asked = [];
  let answered = 0;
  const refusing = () => ({
    ask: (message) => {
      asked.push(message.action === 'snapshotChunk' ? `${message.part} ${message.index}` : message.action);
      if (message.action === 'snapshotBegin') return Promise.resolve({ ok: true, chunkBytes: 1000 });
      // Answers come later than the next chunks are sent.
      return new Promise((resolve) =>
        setTimeout(() => {
          answered += 1;
          resolve(message.index === 1 ? { ok: false, error: 'The disk is full.' } : { ack: 'persisted' });
        }, 5),
      );
    },
    close() {},
  });
  const result = await sendSnapshot({ html: 'x'.repeat(6500), text: 'words', taken: 1 }, refusing);
  assert.equal(result.error, 'The disk is full.');
  // The second chunk's refusal came while the third and fourth were on their way; nothing after
  // them went, and no finish was asked for.
  assert.deepEqual(asked, ['snapshotBegin', 'page 0', 'page 1', 'page 2', 'page 3']);
  assert.ok(answered <= 4);
});

test('an older helper that knows no snapshot actions means no snapshot', async () => {
  const older = () => ({
    ask: async (message) => {
      assert.equal(message.action, 'snapshotBegin');
      return { ok: false, error: UNSUPPORTED };
    },
    close() {},
  });
  assert.equal(await sendSnapshot({ html: '<p>x</p>', text: '', taken: 1 }, older), null);
});
