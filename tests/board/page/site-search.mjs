// Searches an export's static board the way its page does, in Node: reads
// site/data/meta.js and the word index's parts from the folder and runs the
// page's own search module (board/web/site-search.js). Prints one JSON
// object: each query with the ids of the items it found, in item order.
//
//   node site-search.mjs EXPORT QUERY...

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const { matchingItems } = await import(path.join(here, '..', '..', '..', 'board', 'web', 'site-search.js'));

const [folder, ...queries] = process.argv.slice(2);
const parts = new Map();
const sandbox = { globalThis: {}, stowletSite: { part: (kind, index, data) => parts.set(`${kind}-${index}`, data) } };
vm.createContext(sandbox);
const run = (name) => vm.runInContext(readFileSync(path.join(folder, 'site', 'data', name), 'utf8'), sandbox);
run('meta.js');
const meta = sandbox.globalThis.stowletSiteMeta;
const part = (kind, index) => {
  if (!parts.has(`${kind}-${index}`)) run(`${kind}-${index}.js`);
  return parts.get(`${kind}-${index}`);
};
const idOf = (number) => part('cards', Math.floor(number / meta.cardsPerPart))[number % meta.cardsPerPart].id;

const found = {};
for (const query of queries) {
  const numbers = await matchingItems(query, meta.searchParts, async (index) => part('search', index));
  found[query] = [...numbers].sort((a, b) => a - b).map(idOf);
}
console.log(JSON.stringify(found));
