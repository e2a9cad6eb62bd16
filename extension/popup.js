// The popup: the outcome of the last capture from this tab, and a way to save
// the page again.

import { currentBrowser, installCommand } from './lib/browsers.js';
import { follower } from './lib/follow.js';
import { askHost } from './lib/host.js';
import { OUTCOMES_KEY, outcomeFor } from './lib/outcomes.js';
import { headlineOf } from './lib/outcome.js';
import { sendAgain, undelivered } from './lib/undelivered.js';

const $ = (id) => document.getElementById(id);

async function targetTab() {
  const asked = Number.parseInt(new URLSearchParams(location.search).get('tab') ?? '', 10);
  if (Number.isInteger(asked)) return chrome.tabs.get(asked).catch(() => undefined);
  const [tab] = await chrome.tabs.query({ active: true, currentWindow: true });
  return tab;
}

function render(outcome) {
  const status = outcome?.status ?? 'none';
  $('outcome').className = `outcome status-${status}`;
  $('headline').textContent = headlineOf(outcome);
  $('title').textContent = outcome?.title || outcome?.url || '';
  $('detail').textContent =
    outcome?.detail ?? (status === 'none' ? 'Click the Stowlet button on a page to save it.' : '');
  $('note').hidden = !outcome?.captureNote;
  $('note').textContent = outcome?.captureNote ?? '';
  $('install').hidden = status !== 'not-installed';
  $('again').disabled = status === 'saving';
}

async function showUndelivered() {
  const count = (await undelivered()).length;
  $('resend').hidden = count === 0;
  $('resend-box').hidden = count === 0 && !$('resend-message').textContent;
  $('resend').textContent = count === 1 ? 'Send the kept capture again' : `Send the ${count} kept captures again`;
}

const sleep = (ms) =>
  new Promise((resolve) => {
    setTimeout(resolve, ms);
  });

async function main() {
  const tab = await targetTab();
  $('command').textContent = installCommand(currentBrowser());
  render(await outcomeFor(tab?.id));
  await showUndelivered();

  const following = follower(async () => [await outcomeFor(tab?.id)].filter(Boolean), askHost, sleep);
  chrome.storage.session.onChanged.addListener(async (changes) => {
    if (!(OUTCOMES_KEY in changes)) return;
    render(await outcomeFor(tab?.id));
    following();
  });
  chrome.storage.local.onChanged.addListener(showUndelivered);
  following();
  $('resend').addEventListener('click', async () => {
    $('resend').disabled = true;
    const { delivered, refusal } = await sendAgain(askHost);
    $('resend-message').textContent =
      refusal ??
      (delivered === 1
        ? 'Sent; it waits in the Stowlet inbox.'
        : `Sent all ${delivered}; they wait in the Stowlet inbox.`);
    $('resend').disabled = false;
    await showUndelivered();
  });
  $('copy').addEventListener('click', async () => {
    await navigator.clipboard.writeText($('command').textContent);
    $('copy').textContent = 'Copied';
  });
  $('again').addEventListener('click', () => {
    if (tab?.id === undefined) return;
    $('again').disabled = true;
    chrome.runtime.sendMessage({ type: 'save-tab', tabId: tab.id });
  });
  $('options').addEventListener('click', (event) => {
    event.preventDefault();
    chrome.runtime.openOptionsPage();
  });
}

main();
