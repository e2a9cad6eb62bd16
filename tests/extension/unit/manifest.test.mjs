// The extension's manifest: its key fixes the id the host lets in, and every
// file it names is there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { extensionDir } from './fixtures.mjs';
import { NativeHost } from './nativehost.mjs';

const manifest = JSON.parse(fs.readFileSync(path.join(extensionDir, 'manifest.json'), 'utf8'));

// Chromium's id of an unpacked extension with a key: the first 32 hex digits
// of the SHA-256 of the DER public key, each digit 0-f written as a-p.
function extensionID(key) {
  const digest = createHash('sha256').update(Buffer.from(key, 'base64')).digest('hex').slice(0, 32);
  return [...digest].map((digit) => String.fromCharCode(97 + parseInt(digit, 16))).join('');
}

const id = extensionID(manifest.key);

test('the key is a public key only', () => {
  const der = Buffer.from(manifest.key, 'base64');
  assert.ok(der.length > 200 && der.length < 600, 'an RSA public key in DER');
  assert.doesNotMatch(manifest.key, /PRIVATE/);
  const pem = `-----BEGIN PUBLIC KEY-----\n${manifest.key.match(/.{1,64}/g).join('\n')}\n-----END PUBLIC KEY-----\n`;
  assert.doesNotThrow(() => execFileSync('openssl', ['pkey', '-pubin', '-noout'], { input: pem }));
});

test('the build allows the id that the key gives', { skip: !process.env.STOWLET_DEV_EXTENSION_ID && 'STOWLET_DEV_EXTENSION_ID is set by the build' }, () => {
  assert.equal(process.env.STOWLET_DEV_EXTENSION_ID, id);
});

test('stowlet install-host writes a manifest that lets this extension in, and the host agrees', { skip: (!process.env.STOWLET_CLI || !process.env.STOWLET_HOST) && 'STOWLET_CLI and STOWLET_HOST name the built programs' }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'stowlet-ext-id-'));
  try {
    const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: '', XDG_DATA_HOME: '' };
    const output = execFileSync(process.env.STOWLET_CLI, ['install-host', 'chromium'], { env, encoding: 'utf8' });
    assert.match(output, /Open chrome:\/\/extensions/);
    const folder = output.match(/Load unpacked and select (.+)\n/)?.[1];
    assert.equal(fs.realpathSync(folder), fs.realpathSync(extensionDir));

    const written = JSON.parse(fs.readFileSync(path.join(home, '.config/chromium/NativeMessagingHosts/com.stowlet.capture.json'), 'utf8'));
    assert.ok(written.allowed_origins.includes(`chrome-extension://${id}/`), JSON.stringify(written.allowed_origins));

    const host = new NativeHost(written.path, `chrome-extension://${id}/`, { STOWLET_LIBRARY_PATH: path.join(home, 'library') });
    const answer = await host.ask({ action: 'ping' });
    assert.equal(answer.ok, true);
    assert.equal(await host.close(), 0);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

test('every file the extension names exists', () => {
  const named = [
    manifest.background.service_worker,
    manifest.options_ui.page,
    ...Object.values(manifest.icons),
    ...Object.values(manifest.action.default_icon),
  ];
  const sources = fs.readdirSync(extensionDir, { recursive: true }).filter((file) => /\.(js|html)$/.test(file));
  for (const file of sources) {
    const text = fs.readFileSync(path.join(extensionDir, file), 'utf8');
    for (const [, reference] of text.matchAll(/(?:from |src=|href=)['"](\.{0,2}\/?[\w./-]+\.(?:js|css|html|png))['"]/g)) {
      named.push(path.join(path.dirname(file), reference));
    }
    for (const [, reference] of text.matchAll(/['"](readers\/[\w-]+\.js|popup\.html)['"]/g)) named.push(reference);
  }
  assert.ok(named.length > 20);
  for (const file of named) assert.ok(fs.existsSync(path.join(extensionDir, file)), file);
});

test('the manifest asks for what the captures use and runs no remote code', () => {
  assert.equal(manifest.manifest_version, 3);
  assert.equal(manifest.action.default_title, 'Save to Stowlet');
  assert.equal(manifest.background.type, 'module');
  for (const permission of ['nativeMessaging', 'contextMenus', 'scripting', 'storage']) {
    assert.ok(manifest.permissions.includes(permission), permission);
  }
  assert.match(manifest.content_security_policy.extension_pages, /script-src 'self';/);
  const scripts = fs.readdirSync(extensionDir, { recursive: true }).filter((file) => /\.(js|html)$/.test(file));
  for (const file of scripts) {
    const text = fs.readFileSync(path.join(extensionDir, file), 'utf8');
    assert.doesNotMatch(text, /<script[^>]+src=["']https?:|import\s*\(|\beval\(|new Function\(/, file);
  }
});

// Chromium's match patterns, as far as the manifest uses them: a scheme, a
// host that may start with "*." (the domain itself and its subdomains) and
// a path of "/*".
function matches(pattern, address) {
  const [, scheme, host] = pattern.match(/^(\*|https?):\/\/([^/]+)\/\*$/) ?? [];
  const url = new URL(address);
  if (!host || (scheme !== '*' && `${scheme}:` !== url.protocol)) return false;
  if (host === '*') return true;
  if (host.startsWith('*.')) return url.hostname === host.slice(2) || url.hostname.endsWith(host.slice(1));
  return url.hostname === host;
}

test('the install asks for the four sites and activeTab; every other site only when needed', () => {
  assert.ok(manifest.permissions.includes('activeTab'));
  const sites = [
    'https://x.com/ada/status/1', 'https://twitter.com/ada/status/1', 'https://mobile.twitter.com/ada/status/1',
    'https://www.pinterest.com/pin/1/', 'https://pinterest.com/pin/1/', 'https://uk.pinterest.com/pin/1/',
    'https://www.pinterest.co.uk/pin/1/', 'https://www.pinterest.de/pin/1/', 'https://pin.it/abc',
    'https://dribbble.com/shots/1-a', 'https://www.instagram.com/p/abc/',
  ];
  for (const site of sites) assert.ok(manifest.host_permissions.some((pattern) => matches(pattern, site)), site);
  for (const elsewhere of ['https://example.com/article', 'http://198.51.100.2/page', 'https://x.com.example.net/']) {
    assert.ok(!manifest.host_permissions.some((pattern) => matches(pattern, elsewhere)), elsewhere);
    assert.ok(manifest.optional_host_permissions.some((pattern) => matches(pattern, elsewhere)), elsewhere);
  }
  assert.ok(!manifest.host_permissions.includes('<all_urls>'));
});
