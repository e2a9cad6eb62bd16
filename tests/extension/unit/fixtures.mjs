// The fixture pages' descriptions: where each page is served, which reader
// reads it and the fields the reader must return.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const fixtureDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures');
export const extensionDir = path.join(fixtureDir, '..', '..', '..', 'extension');

export function fixtures() {
  return fs.readdirSync(fixtureDir)
    .filter((name) => name.endsWith('.json'))
    .sort()
    .map((name) => ({
      name: name.replace(/\.json$/, ''),
      ...JSON.parse(fs.readFileSync(path.join(fixtureDir, name), 'utf8')),
    }));
}
