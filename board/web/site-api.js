// The board's API in a static board (an export opened from its folder): the
// same calls as api.js, answered from the export's data files. A file://
// page may not fetch, so each data file is a script that hands its part to
// `stowletSite.part`; parts are loaded as a listing first needs them. The
// copy is read-only: every change is refused with one sentence.

import { matchingItems } from './site-search.js';

export const STOPPED = 'This copy of the library could not be read.';

const READ_ONLY = 'This is an exported copy of a Stowlet library: it can be browsed here, not changed.';

// What site/data/meta.js set: counts, collections, each item's marks and
// the orders of the sorts, the word index's parts.
const meta = globalThis.stowletSiteMeta;

const KINDS = ['photo', 'video', 'text', 'link', 'file'];
const FAVOURITE = 1;
const TRASHED = 2;
const ON_BOARD = 4;
const UNSORTED = 8;
const POST = 128; // the kind's place takes the bits from 16 to 64

const loaded = new Map(); // "cards-3" -> the part's data
const waiting = new Map(); // "cards-3" -> its promise while it loads
const numbers = new Map(); // item id -> its number, for the cards loaded so far

globalThis.stowletSite = {
  part(kind, index, data) {
    loaded.set(`${kind}-${index}`, data);
  },
};

function load(kind, index) {
  const key = `${kind}-${index}`;
  if (loaded.has(key)) return Promise.resolve(loaded.get(key));
  if (!waiting.has(key)) {
    const promise = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = `site/data/${key}.js`;
      const failed = () => reject(new Error(`The export's file site/data/${key}.js is missing or damaged.`));
      script.addEventListener('load', () => {
        script.remove();
        waiting.delete(key);
        if (loaded.has(key)) resolve(loaded.get(key));
        else failed();
      });
      script.addEventListener('error', () => {
        script.remove();
        waiting.delete(key);
        failed();
      });
      document.head.append(script);
    });
    waiting.set(key, promise);
  }
  return waiting.get(key);
}

async function cardsPart(index) {
  const cards = await load('cards', index);
  cards.forEach((card, offset) => numbers.set(card.id, index * meta.cardsPerPart + offset));
  return cards;
}

const members = new Map(Object.entries(meta.memberships).map(([id, list]) => [id, new Set(list)]));

function inView(view, number) {
  const flags = meta.flags[number];
  if (view.kind === 'post') {
    if ((flags & POST) === 0) return false;
  } else if (view.kind && KINDS[(flags >> 4) & 7] !== view.kind) return false;
  if (view.filter === 'trash') return (flags & TRASHED) !== 0;
  if (flags & TRASHED) return false;
  if (view.collection && !members.get(view.collection)?.has(number)) return false;
  if (view.filter === 'board') return (flags & ON_BOARD) !== 0;
  if (view.filter === 'favourites') return (flags & FAVOURITE) !== 0;
  if (view.filter === 'unsorted') return (flags & UNSORTED) !== 0;
  return true;
}

// Item numbers in the sort's order; numbers are places in the newest-first order.
function order(sort) {
  if (sort === 'oldest' || sort === 'published' || sort === 'title') return meta.orders[sort];
  if (!meta.orders.captured) meta.orders.captured = Array.from({ length: meta.count }, (_, number) => number);
  return meta.orders.captured;
}

let lastListing = { key: null, list: null };

async function listing(view) {
  const key = JSON.stringify([view.filter, view.collection, view.kind, view.sort, view.q.trim()]);
  if (lastListing.key === key) return lastListing.list;
  const query = view.q.trim();
  const shown = order(view.sort).filter((number) => inView(view, number));
  let list = shown;
  if (query) {
    // Items matching in their own fields first, then those that match only
    // in the text of an archived page, each in the view's order.
    const [own, extra] = await Promise.all([
      matchingItems(query, meta.searchParts, (index) => load('search', index)),
      matchingItems(query, meta.extraParts, (index) => load('extra', index)),
    ]);
    list = shown.filter((number) => own.has(number));
    if (extra.size) list = list.concat(shown.filter((number) => !own.has(number) && extra.has(number)));
  }
  lastListing = { key, list };
  return list;
}

async function cardsOf(list) {
  const size = meta.cardsPerPart;
  const parts = [...new Set(list.map((number) => Math.floor(number / size)))];
  const byPart = new Map(await Promise.all(parts.map(async (index) => [index, await cardsPart(index)])));
  return list.map((number) => byPart.get(Math.floor(number / size))[number % size]);
}

// A page reads at most this many parts of cards not read before. The
// matches of a search lie far apart, most in a part of their own, and
// reading a part costs more than its cards: a page of a hundred would wait
// for a hundred files. The board asks for the next page while the screen
// has room, so a shorter page shows its cards sooner and loses none.
export const PARTS_PER_PAGE = 24;

// Where a page from `start` ends: at `end`, or sooner once its cards would
// need one part more than PARTS_PER_PAGE. Always at least one card.
function pageEnd(list, start, end) {
  const fresh = new Set();
  for (let at = start; at < end; at += 1) {
    const part = Math.floor(list[at] / meta.cardsPerPart);
    if (fresh.has(part) || loaded.has(`cards-${part}`)) continue;
    if (fresh.size === PARTS_PER_PAGE) return at;
    fresh.add(part);
  }
  return end;
}

const refuse = () => Promise.reject(new Error(READ_ONLY));

let opened = null;

// The item view last read, for the parts the static board adds to it.
export function openedItem() {
  return opened;
}

// An archived page's readable text, and its HTML when it is a page.
export function snapshotContent(number) {
  return load('snapshot', number);
}

export const api = {
  async items(view, cursor, limit = 100) {
    const list = await listing(view);
    const start = cursor ? Number(cursor) : 0;
    const end = pageEnd(list, start, Math.min(start + limit, list.length));
    return { items: await cardsOf(list.slice(start, end)), next: end < list.length ? String(end) : null };
  },
  async item(id) {
    const number = numbers.get(id);
    if (number === undefined) throw new Error('That item is not in this export.');
    const part = await load('items', Math.floor(number / meta.itemsPerPart));
    opened = part[number % meta.itemsPerPart];
    return opened;
  },
  async states(ids) {
    const known = ids.filter((id) => numbers.has(id));
    return { items: await cardsOf(known.map((id) => numbers.get(id))), gone: [] };
  },
  collections: async () => meta.collections,
  counts: async () => meta.counts,
  changes: async () => ({ stamp: meta.exportedAt }),
  inbox: async () => ({ waiting: 0, processing: 0, failed: 0, entries: [] }),
  // The export's archived pages have a section of their own (site-snapshots.js),
  // and it carries no picture data: the board's sections find nothing here.
  snapshots: async () => ({ snapshots: [] }),
  pictures: async () => ({ texts: [], colours: [], similar: [] }),
  snapshotText: refuse,
  merge: refuse,
  update: refuse,
  deleteItem: refuse,
  retryMedia: refuse,
  act: refuse,
  createCollection: refuse,
  renameCollection: refuse,
  deleteCollection: refuse,
  retryInbox: refuse,
  usage: refuse,
  exportTo: refuse,
  importFile: refuse,
};
