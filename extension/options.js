// The options page: is the helper there and how full is its inbox, which
// collection captures go into, and the command that installs the helper.

import { BROWSERS, currentBrowser, installCommand } from './lib/browsers.js';
import { askHost, HostError } from './lib/host.js';
import { inboxSummary } from './lib/outcome.js';
import { LIMITS } from './lib/payload.js';
import { loadSettings, saveSettings } from './lib/settings.js';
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

async function setUpCollection() {
  const { collection } = await loadSettings();
  $('collection').value = collection;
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

$('recheck').addEventListener('click', checkHost);
setUpInstall();
setUpCollection();
checkHost();
