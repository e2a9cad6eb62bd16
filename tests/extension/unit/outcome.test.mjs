import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { withFailureReason } from '../../../extension/lib/follow.js';
import {
  BADGES, classifyHostError, followDelay, HEADLINES, headlineOf, inboxSummary, isFollowable, outcomeOf, parseResult,
  RECEIPT_DELAYS_MS, waitForReceipt,
} from '../../../extension/lib/outcome.js';

const accepted = (extra = {}) => ({
  ok: true, requestID: 'r-1', ack: 'persisted', duplicateRequest: false, duplicateItem: false, state: 'queued', ...extra,
});
const receipt = (state, result = '') => ({ ok: true, requestID: 'r-1', state, result });

describe('outcomes from the host answers', () => {
  const cases = [
    ['refused capture', { ok: false, error: 'Capture exceeds the supported size.' }, undefined, 'failed', 'Capture exceeds the supported size.'],
    ['no answer', undefined, undefined, 'failed', /no answer/],
    ['saved', accepted(), receipt('done', '{"duplicate":false,"partial":false}'), 'saved', /in your library/],
    ['merged into an item', accepted(), receipt('done', '{"duplicate":true,"partial":false}'), 'already-saved', /already/],
    ['known before processing', accepted({ duplicateItem: true }), receipt('done', '{"duplicate":false,"partial":true}'), 'already-saved', /already/],
    ['missing media', accepted(), receipt('done', '{"duplicate":false,"partial":true}'), 'partial', /media could not be downloaded/],
    ['failed processing', accepted(), receipt('failed', '{"duplicate":false,"partial":false}'), 'failed', /try again/],
    ['unknown row', accepted(), receipt('unknown'), 'failed', /no record/],
    ['still queued', accepted(), receipt('queued'), 'waiting', /inbox/],
    ['still processing', accepted(), receipt('processing'), 'waiting', /inbox/],
    ['queued, already known', accepted({ duplicateItem: true }), receipt('queued'), 'already-saved', /waits in the inbox/],
    ['no receipt came', accepted({ state: 'processing' }), undefined, 'waiting', /inbox/],
    ['receipt refused', accepted(), { ok: false, error: 'x' }, 'waiting', /inbox/],
  ];
  for (const [name, answer, last, status, detail] of cases) {
    test(name, () => {
      const outcome = outcomeOf(answer, last);
      assert.equal(outcome.status, status);
      if (detail instanceof RegExp) assert.match(outcome.detail, detail);
      else assert.equal(outcome.detail, detail);
      assert.ok(BADGES[status] && HEADLINES[status]);
    });
  }
});

test('the heading of an outcome names the cause of a partial one', () => {
  const partial = receipt('done', '{"duplicate":false,"partial":true}');
  const cases = [
    ['the reader could not read all', { incomplete: true }, 'unread', 'Saved, but not all of it could be read', /did not show all/],
    ['only media were missing', { incomplete: false }, 'media', 'Saved with missing media', /media could not be downloaded/],
  ];
  for (const [name, capture, cause, headline, detail] of cases) {
    const outcome = outcomeOf(accepted(), partial, capture);
    assert.equal(outcome.status, 'partial', name);
    assert.equal(outcome.cause, cause, name);
    assert.equal(headlineOf(outcome), headline, name);
    assert.match(outcome.detail, detail, name);
  }
  assert.notEqual(headlineOf(outcomeOf(accepted(), partial, { incomplete: true })), headlineOf(outcomeOf(accepted(), partial)));
  assert.equal(headlineOf({ status: 'saved' }), 'Saved');
  assert.equal(headlineOf(null), 'Nothing saved yet');
});

test('a failed capture tells the processor\'s reason when the helper gives one', async () => {
  const failed = receipt('failed');
  const reasons = async (message) => ({ ok: true, requestID: message.requestID, error: 'The page could not be fetched.' });
  const older = async () => ({ ok: false, error: 'Unsupported native action.' });
  const broken = async () => {
    throw new Error('Native host has exited.');
  };
  const told = outcomeOf(accepted(), await withFailureReason(failed, reasons));
  assert.match(told.detail, /^The page could not be fetched\. Stowlet could not file it yet/);
  for (const ask of [older, broken]) {
    const outcome = outcomeOf(accepted(), await withFailureReason(failed, ask));
    assert.equal(outcome.status, 'failed');
    assert.match(outcome.detail, /^Stowlet could not file it yet/);
  }
  // Only a failed receipt costs the extra question.
  let asked = 0;
  await withFailureReason(receipt('done', '{"duplicate":false,"partial":false}'), async () => {
    asked += 1;
  });
  assert.equal(asked, 0);
});

test('an open page follows a capture until it is filed, less often as it waits', () => {
  const delays = Array.from({ length: 12 }, (_, attempt) => followDelay(attempt));
  assert.equal(delays[0], 1000);
  for (let i = 1; i < delays.length; i += 1) assert.ok(delays[i] >= delays[i - 1]);
  assert.equal(delays.at(-1), 15000);
  const acknowledged = { requestID: 'r-1', ack: { ok: true, state: 'queued' } };
  assert.equal(isFollowable({ ...acknowledged, ...outcomeOf(acknowledged.ack) }), true);
  assert.equal(isFollowable({ ...acknowledged, ...outcomeOf(acknowledged.ack, receipt('processing')) }), true);
  assert.equal(isFollowable({ ...acknowledged, ...outcomeOf(acknowledged.ack, receipt('done', '{"duplicate":false,"partial":false}')) }), false);
  assert.equal(isFollowable({ ...acknowledged, ...outcomeOf(acknowledged.ack, receipt('failed')) }), false);
  assert.equal(isFollowable({ status: 'failed', detail: 'x', requestID: 'r-1' }), false);
});

test('result texts are read only in their stored form', () => {
  assert.deepEqual(parseResult('{"duplicate":true,"partial":false}'), { duplicate: true, partial: false });
  for (const text of ['', '{', '{"duplicate":"true","partial":false}', '{"partial":true}', null, undefined]) {
    assert.equal(parseResult(text), null, String(text));
  }
});

test('browser errors tell a missing helper from a refused or broken one', () => {
  assert.equal(classifyHostError('Specified native messaging host not found.'), 'not-installed');
  assert.equal(classifyHostError('Access to the specified native messaging host is forbidden.'), 'forbidden');
  assert.equal(classifyHostError('Native host has exited.'), 'host-failed');
  assert.equal(classifyHostError('Error when communicating with the native messaging host.'), 'host-failed');
  assert.equal(classifyHostError('Something else'), 'other');
});

test('the inbox summary reads like the host status', () => {
  assert.equal(inboxSummary({ queued: 1, processing: 1, failed: 0, delivered: 3 }), '3 saved · 2 waiting');
  assert.equal(inboxSummary({ queued: 0, processing: 0, failed: 2, delivered: 0 }), '2 failed');
  assert.equal(inboxSummary({ queued: 0, processing: 0, failed: 0, delivered: 0 }), 'Nothing saved yet.');
});

describe('waiting for the receipt', () => {
  function host(states) {
    const asked = [];
    return {
      asked,
      ask: async (message) => {
        asked.push(message);
        const state = states[Math.min(asked.length - 1, states.length - 1)];
        if (state instanceof Error) throw state;
        return receipt(state, state === 'done' ? '{"duplicate":false,"partial":false}' : '');
      },
    };
  }

  test('asks after growing delays and stops once the row is finished', async () => {
    const slept = [];
    const { ask, asked } = host(['queued', 'processing', 'done', 'done']);
    const last = await waitForReceipt('r-1', ask, async (ms) => slept.push(ms));
    assert.equal(last.state, 'done');
    assert.equal(asked.length, 3);
    assert.deepEqual(asked[0], { action: 'receipt', requestID: 'r-1' });
    assert.deepEqual(slept, RECEIPT_DELAYS_MS.slice(0, 3));
    for (let i = 1; i < RECEIPT_DELAYS_MS.length; i += 1) assert.ok(RECEIPT_DELAYS_MS[i] > RECEIPT_DELAYS_MS[i - 1]);
  });

  test('gives up after the last delay with the last answer', async () => {
    const { ask, asked } = host(['queued']);
    const last = await waitForReceipt('r-1', ask, async () => {});
    assert.equal(last.state, 'queued');
    assert.equal(asked.length, RECEIPT_DELAYS_MS.length);
  });

  test('a helper that stops answering ends the wait with what was known', async () => {
    const { ask } = host(['processing', new Error('Native host has exited.')]);
    const last = await waitForReceipt('r-1', ask, async () => {});
    assert.equal(last.state, 'processing');
  });
});
