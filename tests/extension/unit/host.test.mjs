// The payloads the extension builds, sent to the real stowlet-host: the host
// must accept every one of them, the largest included.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildPayload, LIMITS, newRequestID } from '../../../extension/lib/payload.js';
import { fixtures } from './fixtures.mjs';
import { NativeHost } from './nativehost.mjs';

const executable = process.env.STOWLET_HOST;
const extensionID = process.env.STOWLET_DEV_EXTENSION_ID;
const skip = !executable || !extensionID ? 'STOWLET_HOST and STOWLET_DEV_EXTENSION_ID name the built host' : false;

describe('the host accepts what the extension builds', { skip }, () => {
  let library;
  let host;
  before(() => {
    library = fs.mkdtempSync(path.join(os.tmpdir(), 'stowlet-ext-host-'));
    host = new NativeHost(executable, `chrome-extension://${extensionID}/`, { STOWLET_LIBRARY_PATH: library });
  });
  after(async () => {
    assert.equal(await host.close(), 0);
    fs.rmSync(library, { recursive: true, force: true });
  });

  async function send(fields, context = {}) {
    const payload = buildPayload(fields, { requestID: newRequestID(), ...context });
    const answer = await host.ask({ action: 'capture', payload });
    assert.equal(answer.error, undefined);
    assert.equal(answer.ok, true);
    assert.equal(answer.ack, 'persisted');
    assert.equal(answer.requestID, payload.requestID);
    const receipt = await host.ask({ action: 'receipt', requestID: payload.requestID });
    assert.deepEqual(receipt, { ok: true, requestID: payload.requestID, state: 'queued', result: '' });
    return payload;
  }

  for (const fixture of fixtures()) {
    test(`the ${fixture.name} capture`, () => send(fixture.fields, { collection: 'Reading list' }));
  }

  test('an image capture, a link and a video', async () => {
    await send({ url: 'https://example.org/a', captureKind: 'image', media: [{ url: 'https://example.org/a.gif', kind: 'gif', role: 'original' }] });
    await send({ url: 'https://x.com/ada/status/17', notes: ['Only the address.'], incomplete: true });
    await send({ url: 'https://example.org/v', media: [{ url: 'https://example.org/v.mp4', kind: 'video', role: 'original' }] });
  });

  test('every count and length at its limit, in characters the host counts the same way', async () => {
    const accented = (count) => 'e\u0301'.repeat(count);
    const flags = (count) => '🇫🇷'.repeat(count);
    await send({
      url: `https://example.org/${'a'.repeat(LIMITS.url - 20)}`,
      title: flags(LIMITS.title),
      text: accented(LIMITS.text),
      media: Array.from({ length: LIMITS.media + 5 }, (_, i) => ({ url: `https://example.org/${i}.jpg`, kind: 'image' })),
    });
    await send({
      url: 'https://x.com/ada/status/17',
      title: accented(LIMITS.title + 50),
      text: `👩‍👩‍👧${accented(LIMITS.text)}`,
      thread: Array.from({ length: LIMITS.thread + 1 }, (_, i) => ({ postID: String(i), text: 'post' })),
    }, { collection: accented(LIMITS.collection) });
  });

  test('a capture over the message size is shrunk until the host takes it', async () => {
    const payload = await send({
      url: 'https://x.com/ada/status/17',
      text: '😀'.repeat(LIMITS.text),
      quotedPost: { text: '\u0001'.repeat(100000) },
      thread: Array.from({ length: 60 }, (_, i) => ({ postID: String(i), text: 'é'.repeat(3000) })),
    });
    assert.equal(payload.partial, true);
  });
});
