// The popup: the outcome of the last capture from this tab, and a way to save
// the page again.

import { currentBrowser, installCommand } from './lib/browsers.js';
import { HEADLINES } from './lib/outcome.js';
import { OUTCOMES_KEY, outcomeFor } from './lib/outcomes.js';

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
  $('headline').textContent = HEADLINES[status] ?? 'Nothing saved yet';
  $('title').textContent = outcome?.title || outcome?.url || '';
  $('detail').textContent =
    outcome?.detail ?? (status === 'none' ? 'Click the Stowlet button on a page to save it.' : '');
  $('note').hidden = !outcome?.captureNote;
  $('note').textContent = outcome?.captureNote ?? '';
  $('install').hidden = status !== 'not-installed';
  $('again').disabled = status === 'saving';
}

async function main() {
  const tab = await targetTab();
  $('command').textContent = installCommand(currentBrowser());
  render(await outcomeFor(tab?.id));

  chrome.storage.session.onChanged.addListener(async (changes) => {
    if (OUTCOMES_KEY in changes) render(await outcomeFor(tab?.id));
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
