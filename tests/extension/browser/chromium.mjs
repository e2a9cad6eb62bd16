// Debian's Chromium driven by playwright-core: what every browser test needs,
// and a clear skip (exit status 77) where it is missing.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const CHROMIUM = process.env.STOWLET_CHROMIUM || '/usr/bin/chromium';
export const SKIPPED = 77;
export const testDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
export const extensionDir = path.join(testDir, '..', '..', 'extension');
export const fixtureDir = path.join(testDir, 'fixtures');

export function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(SKIPPED);
}

export async function playwright() {
  if (!fs.existsSync(CHROMIUM)) skip(`${CHROMIUM} is missing; scripts/setup installs the chromium package.`);
  try {
    return (await import(path.join(testDir, 'node_modules', 'playwright-core', 'index.mjs'))).chromium;
  } catch {
    return skip('playwright-core is missing; scripts/setup installs it into tests/extension/node_modules.');
  }
}

// Headless, with nothing that reaches out on its own.
export const CHROMIUM_ARGS = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];
