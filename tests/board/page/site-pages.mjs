// Pages through an export's static board the way its page does, in Node: a
// stand-in document runs the data files the page's own API module
// (board/web/site-api.js) asks for, counting them. Prints one JSON object:
// for each query, its pages (the ids of each, and how many card parts each
// read that no page before it had read).
//
//   node site-pages.mjs EXPORT QUERY...

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = path.dirname(fileURLToPath(import.meta.url));
const [folder, ...queries] = process.argv.slice(2);

let cardParts = 0;
const run = (name) => vm.runInThisContext(readFileSync(path.join(folder, name), 'utf8'));
// What site-api.js uses of the document: script elements that load a file.
globalThis.document = {
  createElement() {
    const listeners = {};
    return {
      src: '',
      addEventListener: (type, listener) => {
        listeners[type] = listener;
      },
      remove() {},
      load() {
        setTimeout(() => {
          try {
            run(this.src);
            if (this.src.includes('/cards-')) cardParts += 1;
            listeners.load?.();
          } catch {
            listeners.error?.();
          }
        }, 0);
      },
    };
  },
  head: { append: (script) => script.load() },
};
run(path.join('site', 'data', 'meta.js'));
const { api } = await import(path.join(here, '..', '..', '..', 'board', 'web', 'site-api.js'));

const found = {};
for (const query of queries) {
  const view = { filter: 'all', collection: null, kind: null, sort: 'captured', q: query };
  const pages = [];
  let cursor = null;
  do {
    const before = cardParts;
    const page = await api.items(view, cursor, 100);
    pages.push({ ids: page.items.map((card) => card.id), parts: cardParts - before });
    cursor = page.next;
  } while (cursor !== null && pages.length < 1000);
  found[query] = pages;
}
console.log(JSON.stringify(found));
