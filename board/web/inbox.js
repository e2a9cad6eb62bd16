// The inbox strip above the board: captures waiting for or in processing,
// and failures with their next try, which can be queued again from here.

import { api } from './api.js';
import { formatDate, h, icon, plural } from './dom.js';
import { inboxStrip } from './page.js';
import { toast } from './toast.js';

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
      inbox.processingURLs.map((url) =>
        h('li', {}, h('span', { class: 'pill', text: 'processing' }), h('span', { class: 'inbox-url', text: url })),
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
            text: `${plural(failure.attempts, 'attempt', 'attempts')}${failure.nextAttempt ? ` · next try ${formatDate(failure.nextAttempt, true)}` : ' · gave up'}`,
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
      inbox.failures.length || inbox.processingURLs.length ? details : null,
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
