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
  const bytes = new Uint8Array([0xfb, 0xff, 0xfe, 0x00, 0x41]);
  assert.equal(base64URL(bytes), Buffer.from(bytes).toString('base64url'));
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
