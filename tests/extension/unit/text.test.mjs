import assert from 'node:assert/strict';
import { test } from 'node:test';

import { exceeds, graphemeCount, truncated } from '../../../extension/lib/text.js';

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
const reference = (text) => Array.from(segmenter.segment(text)).length;

// Characters whose clusters span several code units: combining marks, emoji
// sequences, flags (pairs that depend on what precedes them), CR LF, Thai.
const PIECES = ['a', 'e\u0301', '😀', '👩‍👩‍👧', '🇫🇷', '🇩🇪', '\r\n', 'Z̤͔ͧ̑̓ä͖̭̈̇', 'ก่', '한', '\uD83D'];

test('counting in windows agrees with one walk over the whole text', () => {
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let round = 0; round < 20; round += 1) {
    let text = '';
    const length = 300 + Math.floor(random() * 1200);
    for (let i = 0; i < length; i += 1) text += PIECES[Math.floor(random() * PIECES.length)];
    assert.equal(graphemeCount(text), reference(text), `round ${round}`);
  }
  const flags = '🇫🇷'.repeat(700);
  assert.equal(graphemeCount(flags), 700);
  assert.equal(graphemeCount(`x${'\u0301'.repeat(3000)}y`), 2);
});

test('limits count characters, not code units', () => {
  assert.equal(exceeds('e\u0301'.repeat(10), 10), false);
  assert.equal(exceeds('e\u0301'.repeat(11), 10), true);
  assert.equal(truncated('😀'.repeat(5), 5), '😀'.repeat(5));
  assert.equal(truncated('😀'.repeat(6), 5), `${'😀'.repeat(4)}…`);
  assert.equal(truncated('abc   def', 5), 'abc…');
});
