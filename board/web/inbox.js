// The inbox strip above the board: captures waiting for or in processing,
// and failures with their next try, which can be queued again from here.

import { api } from './api.js';
import { formatDate, h, icon, plural } from './dom.js';
import { inboxStrip } from './page.js';
import { toast } from './toast.js';

// A try that is due already waits only for the next run of stowlet
// process; showing its time would read as a try that never happened.
function nextTry(failure) {
  if (!failure.nextAttempt) return 'gave up';
  const when = typeof failure.nextAttempt === 'number' ? failure.nextAttempt * 1000 : Date.parse(failure.nextAttempt);
  if (!(when > Date.now())) return 'tried again at the next stowlet process';
  return `next try ${formatDate(failure.nextAttempt, true)}`;
}

// A capture in processing by what a person recognises: its page's title
// when the capture carried one, else its whole address.
function processingLabel(entry) {
  return entry.title || entry.url || 'A capture';
}

export function renderInbox(inbox) {
  const busy = inbox.waiting + inbox.processing;
  if (busy === 0 && inbox.failed === 0) {
    inboxStrip.hidden = true;
    return;
  }
  inboxStrip.hidden = false;
  const parts = [];
  if (inbox.waiting) parts.push(plural(inbox.waiting, 'capture waiting', 'captures waiting'));
  if (inbox.processing) parts.push(`${inbox.processing.toLocaleString()} processing`);
  if (inbox.failed) parts.push(`${inbox.failed.toLocaleString()} failed`);
  const details = h(
    'details',
    { class: 'inbox-details' },
    h('summary', { text: inbox.failed ? 'Show failures' : 'Show' }),
    h(
      'ul',
      { class: 'inbox-list' },
      inbox.processingCaptures.map((entry) =>
        h(
          'li',
          {},
          h('span', { class: 'pill', text: 'processing' }),
          h('span', { class: 'inbox-url', text: processingLabel(entry) }),
        ),
      ),
      inbox.failures.map((failure) =>
        h(
          'li',
          {},
          h('span', { class: 'pill pill-error', text: 'failed' }),
          h('span', { class: 'inbox-url', text: failure.url }),
          h('span', { class: 'inbox-error', text: failure.error }),
          h('span', {
            class: 'muted',
            text: `${plural(failure.attempts, 'attempt', 'attempts')} · ${nextTry(failure)}`,
          }),
        ),
      ),
    ),
  );
  inboxStrip.replaceChildren(
    ...[
      h(
        'div',
        { class: 'inbox-summary' },
        icon('inbox'),
        h('span', { text: parts.join(' · ') }),
        inbox.failed
          ? h(
              'button',
              { type: 'button', class: 'button button-small', onclick: retryInbox },
              icon('refresh'),
              'Retry failed',
            )
          : null,
      ),
      inbox.failures.length || inbox.processingCaptures.length ? details : null,
    ].filter(Boolean),
  );
}

async function retryInbox() {
  try {
    renderInbox(await api.retryInbox());
    toast('Failed captures are queued again for stowlet process.');
  } catch (error) {
    toast(error.message, true);
  }
}
