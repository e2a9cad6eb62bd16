// The options page: is the helper there and how full is its inbox, which
// collection captures go into, the latest captures and what became of them,
// and the command that installs the helper.

import { BROWSERS, currentBrowser, installCommand } from './lib/browsers.js';
import { askHost, HostError } from './lib/host.js';
import { follower } from './lib/follow.js';
import { headlineOf, inboxSummary } from './lib/outcome.js';
import { recentOutcomes } from './lib/outcomes.js';
import { sendAgain, undelivered } from './lib/undelivered.js';
import { LIMITS } from './lib/payload.js';
import { loadSettings, saveSettings, SNAPSHOT_MODES } from './lib/settings.js';
import { cleanText, exceeds } from './lib/text.js';

const $ = (id) => document.getElementById(id);

function showHost(tone, text, detail = '') {
  $('host-status').className = `status-${tone}`;
  $('host-text').textContent = text;
  $('host-detail').textContent = detail;
}

async function checkHost() {
  showHost('saving', 'Asking the Stowlet helper…');
  try {
    const answer = await askHost({ action: 'ping' });
    if (answer?.ok !== true) {
      showHost('failed', 'The Stowlet helper answered with an error.', answer?.error ?? '');
      return;
    }
    const last = answer.status?.lastReceived;
    showHost(
      'saved',
      `Connected · ${inboxSummary(answer.status)}`,
      last ? `Last capture received ${new Date(last * 1000).toLocaleString()}.` : 'No capture received yet.',
    );
  } catch (error) {
    const missing = error instanceof HostError && error.kind === 'not-installed';
    showHost('failed', missing ? 'Stowlet is not installed' : 'The Stowlet helper could not be reached', error.message);
  }
}

// The library's collections, from a helper that can tell them; an older
// helper refuses the action and the field stays a plain text field.
async function offerCollections() {
  let names = [];
  try {
    const answer = await askHost({ action: 'collections' });
    if (answer?.ok === true && Array.isArray(answer.collections)) names = answer.collections;
  } catch {
    // The connection section already says what is wrong.
  }
  $('collections').replaceChildren(...names.filter((name) => typeof name === 'string').map((name) => new Option(name)));
}

async function showRecent() {
  const recent = await recentOutcomes();
  $('recent-empty').hidden = recent.length > 0;
  $('recent').replaceChildren(
    ...recent.map((entry) => {
      const item = document.createElement('li');
      item.className = `status-${entry.status}`;
      const what = document.createElement('span');
      what.className = 'what';
      what.textContent = entry.title || entry.url || entry.requestID;
      const state = document.createElement('span');
      state.className = 'state';
      state.textContent = headlineOf(entry);
      const detail = document.createElement('span');
      detail.className = 'detail muted';
      detail.textContent = `${new Date(entry.at).toLocaleString()} · ${entry.detail ?? ''}`;
      item.append(what, state, detail);
      return item;
    }),
  );
  const kept = (await undelivered()).length;
  $('resend-box').hidden = kept === 0;
  $('resend-text').textContent =
    `${kept} ${kept === 1 ? 'capture' : 'captures'} did not reach the helper and are kept here.`;
}

const sleep = (ms) =>
  new Promise((resolve) => {
    setTimeout(resolve, ms);
  });

function setUpRecent() {
  const following = follower(recentOutcomes, askHost, sleep);
  chrome.storage.local.onChanged.addListener(() => {
    showRecent();
    following();
  });
  $('resend').addEventListener('click', async () => {
    $('resend').disabled = true;
    const { refusal, left } = await sendAgain(askHost);
    if (left > 0) $('resend-text').textContent = refusal ?? '';
    $('resend').disabled = false;
  });
  showRecent();
  following();
}

async function setUpCollection() {
  const { collection } = await loadSettings();
  $('collection').value = collection;
  offerCollections();
  $('collection-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const name = cleanText($('collection').value) ?? '';
    if (exceeds(name, LIMITS.collection)) {
      $('collection-message').textContent = `Use a collection name of at most ${LIMITS.collection} characters.`;
      return;
    }
    await saveSettings({ collection: name });
    $('collection').value = name;
    $('collection-message').textContent = name
      ? `New captures go into “${name}”.`
      : 'New captures are not filed into a collection.';
  });
}

function setUpInstall() {
  const select = $('browser');
  for (const browser of BROWSERS) select.add(new Option(browser.name, browser.id));
  select.value = currentBrowser();
  const update = () => {
    $('command').textContent = installCommand(select.value);
    $('copy').textContent = 'Copy';
  };
  select.addEventListener('change', update);
  update();
  $('copy').addEventListener('click', async () => {
    await navigator.clipboard.writeText($('command').textContent);
    $('copy').textContent = 'Copied';
  });
}

async function setUpSnapshots() {
  const { snapshot } = await loadSettings();
  const select = $('snapshot-mode');
  select.value = SNAPSHOT_MODES.includes(snapshot) ? snapshot : 'every';
  select.addEventListener('change', async () => {
    await saveSettings({ snapshot: select.value });
    $('snapshot-message').textContent = 'Saved.';
  });
}

$('recheck').addEventListener('click', checkHost);
setUpInstall();
setUpSnapshots();
setUpCollection();
setUpRecent();
checkHost();
