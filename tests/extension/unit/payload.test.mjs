import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { buildPayload, CaptureError, isRequestID, LIMITS, newRequestID } from '../../../extension/lib/payload.js';
import { graphemeCount, utf8Length } from '../../../extension/lib/text.js';
import { fixtures } from './fixtures.mjs';

const PAYLOAD_KEYS = ['version', 'requestID', 'url', 'source', 'title', 'captureKind', 'text', 'capturedAt',
  'publishedAt', 'postID', 'author', 'handle', 'avatarURL', 'quotedPost', 'thread', 'threadID', 'media',
  'partial', 'captureNote', 'collection', 'reorder'];
const CONTEXT_KEYS = ['postID', 'author', 'handle', 'avatarURL', 'avatarPath', 'text', 'publishedAt', 'url'];
const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z$/;
const at = new Date('2024-05-01T09:30:00.250Z');

function build(fields, context = {}) {
  return buildPayload(fields, { requestID: 'r-1', capturedAt: at, ...context });
}

// The wire form's shape: known keys only, each of its kind.
function assertWireForm(payload) {
  for (const key of Object.keys(payload)) assert.ok(PAYLOAD_KEYS.includes(key), `unknown key ${key}`);
  assert.equal(payload.version, 1);
  assert.ok(isRequestID(payload.requestID));
  assert.ok(['x', 'pinterest', 'dribbble', 'instagram', 'web'].includes(payload.source));
  for (const key of ['url', 'title', 'text', 'capturedAt', 'publishedAt', 'postID', 'author', 'handle',
    'avatarURL', 'threadID', 'captureNote', 'collection']) {
    if (key in payload) assert.equal(typeof payload[key], 'string', key);
  }
  assert.match(payload.capturedAt, ISO_TIME);
  assert.equal(typeof payload.partial, 'boolean');
  if (payload.source === 'x') assert.ok(payload.postID);
  else assert.equal(payload.postID, undefined);
  for (const media of payload.media ?? []) {
    assert.deepEqual(Object.keys(media).filter((key) => !['url', 'kind', 'role', 'filename'].includes(key)), []);
    assert.ok(['image', 'video', 'gif', 'file'].includes(media.kind));
    if ('role' in media) assert.ok(['original', 'preview'].includes(media.role));
    assert.match(media.url, /^https?:\/\//);
  }
  for (const context of [payload.quotedPost, ...(payload.thread ?? [])].filter(Boolean)) {
    for (const [key, value] of Object.entries(context)) {
      assert.ok(CONTEXT_KEYS.includes(key) && key !== 'avatarPath', key);
      assert.equal(typeof value, 'string');
    }
  }
  assert.ok(utf8Length(JSON.stringify(payload)) <= 750000);
}

describe('payloads from the fixture pages', () => {
  for (const fixture of fixtures()) {
    test(fixture.name, () => {
      const payload = build(fixture.fields);
      assertWireForm(payload);
      assert.equal(payload.url, fixture.fields.url);
      assert.equal(payload.capturedAt, '2024-05-01T09:30:00.250Z');
      assert.equal(payload.partial, fixture.fields.incomplete === true);
      assert.equal(payload.captureNote, fixture.fields.notes?.length ? fixture.fields.notes.join(' ') : undefined);
      assert.equal(payload.media?.length, fixture.fields.media?.length || undefined);
    });
  }

  test('an X thread keeps its post, quote, thread and the originals of its photos', () => {
    const { fields } = fixtures().find((fixture) => fixture.name === 'x-thread');
    const payload = build(fields);
    assert.equal(payload.source, 'x');
    assert.equal(payload.postID, '1790000000000000002');
    assert.equal(payload.partial, false);
    assert.equal(payload.avatarURL, 'https://pbs.twimg.com/profile_images/1111/ada_400x400.jpg');
    assert.deepEqual(payload.media.map((media) => media.url), [
      'https://pbs.twimg.com/media/GAbc1xyz?format=jpg&name=orig',
      'https://pbs.twimg.com/media/GAbc2xyz?format=jpg&name=orig',
    ]);
    assert.deepEqual(payload.quotedPost, fields.quotedPost);
    assert.deepEqual(payload.thread.map((post) => post.postID), ['1790000000000000001', '1790000000000000004']);
    assert.equal(payload.threadID, '1790000000000000001');
  });

  test("a thread's and a quote's media follow the post's own, so the media limit drops them first", () => {
    const { fields } = fixtures().find((fixture) => fixture.name === 'x-thread-replies');
    const extra = Array.from({ length: 40 }, (_, i) => ({ url: `https://pbs.twimg.com/media/T${i}?format=jpg&name=small`, kind: 'image', role: 'original' }));
    const payload = build({ ...fields, media: [...fields.media, ...extra] });
    assert.equal(payload.media.length, LIMITS.media);
    assert.equal(payload.media[0].url, 'https://pbs.twimg.com/media/GLAZExyz?format=jpg&name=orig');
    assert.equal(payload.partial, true);
    assert.match(payload.captureNote, /Only the first 32 of 43 media files were saved\./);
  });

  test("the menu's Save image on a pin and the pin saved from the toolbar keep one original", () => {
    for (const name of ['pinterest-pin', 'pinterest-body-only']) {
      const { fields } = fixtures().find((fixture) => fixture.name === name);
      const pin = build(fields);
      const shown = fields.media[0].url.replace(/\/(?:originals|\d+x)\//, '/236x/');
      const image = build({ url: fields.url, captureKind: 'image', media: [{ url: shown, kind: 'image', role: 'original' }] });
      assert.match(pin.media[0].url, /^https:\/\/i\.pinimg\.com\/originals\//, name);
      assert.equal(image.media[0].url, pin.media[0].url, name);
    }
  });

  test('a changed X page still carries the post identifier of its address', () => {
    const { fields } = fixtures().find((fixture) => fixture.name === 'x-changed');
    const payload = build(fields);
    assert.equal(payload.source, 'x');
    assert.equal(payload.postID, '1790000000000000020');
    assert.equal(payload.partial, true);
  });
});

describe('the minimal web capture', () => {
  test('has exactly the fields that were read', () => {
    const payload = build({ url: 'https://example.org/a', title: '  A page  ' });
    assert.deepEqual(payload, {
      version: 1,
      requestID: 'r-1',
      url: 'https://example.org/a',
      source: 'web',
      title: 'A page',
      capturedAt: '2024-05-01T09:30:00.250Z',
      partial: false,
    });
  });

  test('empty and non-text values are left out, not sent empty', () => {
    const payload = build({ url: 'https://example.org/a', title: ' ', text: 42, author: null, media: 'x', thread: {} });
    assert.deepEqual(Object.keys(payload).sort(), ['capturedAt', 'partial', 'requestID', 'source', 'url', 'version']);
  });

  test('a post identifier never travels without an X address', () => {
    const payload = build({ url: 'https://www.pinterest.com/pin/1/', postID: '17' });
    assert.equal(payload.postID, undefined);
    assert.equal(payload.source, 'pinterest');
  });

  test('a collection is filed by its trimmed name; one too long is dropped with a note', () => {
    assert.equal(build({ url: 'https://example.org/' }, { collection: '  Trips ' }).collection, 'Trips');
    assert.equal(build({ url: 'https://example.org/' }, { collection: '   ' }).collection, undefined);
    const long = build({ url: 'https://example.org/' }, { collection: 'é'.repeat(LIMITS.collection + 1) });
    assert.equal(long.collection, undefined);
    assert.match(long.captureNote, /collection name is too long/);
    assert.equal(long.partial, false);
    const exact = build({ url: 'https://example.org/' }, { collection: 'e\u0301'.repeat(LIMITS.collection) });
    assert.equal(graphemeCount(exact.collection), LIMITS.collection);
  });

  test('lone surrogates are replaced so the message stays valid UTF-8', () => {
    const payload = build({ url: 'https://example.org/', title: 'a\uD800b', text: '\uDC00' });
    assert.equal(payload.title, 'a\uFFFDb');
    assert.equal(payload.text, '\uFFFD');
  });
});

describe('captures that cannot be built', () => {
  const cases = [
    ['a browser page', { url: 'chrome://extensions/' }, /http or https/],
    ['a local file', { url: 'file:///home/ada/notes.html' }, /http or https/],
    ['an address with a password', { url: 'https://ada:secret@example.org/' }, /http or https/],
    ['no address', { title: 'x' }, /http or https/],
    ['an image without a web address', { url: 'https://example.org/', captureKind: 'image', media: [{ url: 'data:image/png;base64,AA', kind: 'image' }] }, /no web address/],
    ['an address too long even without its fragment', { url: `https://example.org/${'a'.repeat(LIMITS.url)}` }, /too long/],
  ];
  for (const [name, fields, message] of cases) {
    test(name, () => assert.throws(() => build(fields), (error) => error instanceof CaptureError && message.test(error.message)));
  }

  test('a request identifier the host would refuse is never sent', () => {
    for (const requestID of ['', 'a b', 'é', 'a.b', 'a'.repeat(129), undefined]) {
      assert.throws(() => buildPayload({ url: 'https://example.org/' }, { requestID }), CaptureError);
    }
  });

  test('an overlong address loses only its fragment', () => {
    const url = `https://example.org/a#${'f'.repeat(LIMITS.url)}`;
    assert.equal(build({ url }).url, 'https://example.org/a');
  });
});

describe('limits of the host, kept by shortening or dropping with a note', () => {
  // Each ‘e’ plus a combining accent is one character in two code units.
  const accented = (count) => 'e\u0301'.repeat(count);

  test('title and text at their limits pass unchanged; one more character is cut', () => {
    const exact = build({ url: 'https://example.org/', title: accented(LIMITS.title), text: accented(LIMITS.text) });
    assert.equal(graphemeCount(exact.title), LIMITS.title);
    assert.equal(graphemeCount(exact.text), LIMITS.text);
    assert.equal(exact.partial, false);
    assert.equal(exact.captureNote, undefined);

    const over = build({ url: 'https://example.org/', title: accented(LIMITS.title + 1), text: accented(LIMITS.text + 1) });
    assert.equal(graphemeCount(over.title), LIMITS.title);
    assert.ok(over.title.endsWith('…'));
    assert.equal(graphemeCount(over.text), LIMITS.text);
    assert.ok(over.text.endsWith('…'));
    assert.equal(over.partial, true);
    assert.match(over.captureNote, /title was shortened.*text was shortened to 200,000 characters/);
  });

  test('media beyond 32, duplicates and addresses without a file are left out', () => {
    const media = Array.from({ length: 40 }, (_, i) => ({ url: `https://example.org/${i}.jpg`, kind: 'image' }));
    media.splice(3, 0, { url: 'https://example.org/0.jpg', kind: 'image' }, { url: 'blob:https://example.org/1', kind: 'video' },
      { url: 'https://example.org/v.mp4', kind: 'movie', role: 'remote' });
    const payload = build({ url: 'https://example.org/', media });
    assert.equal(payload.media.length, LIMITS.media);
    assert.deepEqual(payload.media[3], { url: 'https://example.org/v.mp4', kind: 'file' });
    assert.equal(new Set(payload.media.map((m) => m.url)).size, LIMITS.media);
    assert.match(payload.captureNote, /One media file had no web address.*first 32 of 41 media files/);
    assert.equal(payload.partial, true);
  });

  test('a thread beyond 100 posts keeps its first 100', () => {
    const thread = Array.from({ length: 120 }, (_, i) => ({ postID: String(i), text: `post ${i}` }));
    const payload = build({ url: 'https://x.com/a/status/1', thread, threadID: '0' });
    assert.equal(payload.thread.length, LIMITS.thread);
    assert.equal(payload.thread[99].postID, '99');
    assert.match(payload.captureNote, /first 100 of 120 posts/);
  });

  test('a capture too large for one message loses thread posts first, then text', () => {
    // 200,000 four-byte characters are 800,000 bytes: over the message limit
    // although within the character limit.
    const emoji = '😀'.repeat(LIMITS.text);
    const thread = Array.from({ length: 50 }, (_, i) => ({ postID: String(i), text: 'é'.repeat(4000) }));
    const payload = build({ url: 'https://x.com/a/status/1', text: emoji, thread });
    const size = utf8Length(JSON.stringify(payload));
    assert.ok(size <= LIMITS.messageBytes, `${size} bytes`);
    assert.ok(size > LIMITS.messageBytes - 8, 'the text keeps as much as fits');
    assert.equal(payload.thread, undefined);
    assert.match(payload.captureNote, /text was shortened to fit the size of one capture/);
    assert.match(payload.captureNote, /Only 0 of the 50 posts/);
    assert.equal(payload.partial, true);
    assertWireForm(payload);
  });
});

test('request identifiers are unique and in the form the host accepts', () => {
  const ids = new Set(Array.from({ length: 2000 }, newRequestID));
  assert.equal(ids.size, 2000);
  for (const id of ids) assert.ok(isRequestID(id) && id.length <= 128, id);
});
