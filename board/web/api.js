// The board's JSON API. Changes carry the request secret that only this
// page was given; failures arrive as one sentence in an Error.

export const STOPPED =
  'The board has stopped. Run stowlet serve in a terminal to start it again, then open the address it prints.';

const token = document.querySelector('meta[name="stowlet-request-token"]')?.content ?? '';

async function call(method, path, body, extraHeaders = {}) {
  const headers = { ...extraHeaders };
  const options = { method, headers, credentials: 'same-origin', cache: 'no-store' };
  if (method !== 'GET') headers['X-Stowlet-Token'] = token;
  if (body !== undefined) {
    if (body instanceof Blob) {
      options.body = body;
    } else {
      headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch {
    // No answer at all: the server is gone, not the request at fault.
    const error = new Error(STOPPED);
    error.stopped = true;
    throw error;
  }
  const text = await response.text();
  let data = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  if (!response.ok) {
    const sentence = data && typeof data.error === 'string' ? data.error : `The board answered ${response.status}.`;
    const error = new Error(sentence);
    error.status = response.status;
    throw error;
  }
  return data;
}

export const api = {
  items(view, cursor, limit = 100) {
    const query = new URLSearchParams({ filter: view.filter, sort: view.sort, limit: String(limit) });
    if (view.collection) query.set('collection', view.collection);
    if (view.kind) query.set('kind', view.kind);
    if (view.colour) query.set('colour', view.colour);
    if (view.q.trim()) query.set('q', view.q);
    if (cursor) query.set('cursor', cursor);
    return call('GET', `/api/items?${query}`);
  },
  item: (id) => call('GET', `/api/items/${encodeURIComponent(id)}`),
  pictures: (id) => call('GET', `/api/items/${encodeURIComponent(id)}/pictures`),
  merge: (id, ids) => call('POST', `/api/items/${encodeURIComponent(id)}/merge`, { ids }),
  update: (id, fields) => call('PUT', `/api/items/${encodeURIComponent(id)}`, fields),
  deleteItem: (id) => call('DELETE', `/api/items/${encodeURIComponent(id)}`),
  snapshots: (id) => call('GET', `/api/items/${encodeURIComponent(id)}/snapshots`),
  snapshotText: (address) => call('GET', address),
  retryMedia: (id) => call('POST', `/api/items/${encodeURIComponent(id)}/retry-media`, {}),
  act: (action, ids, extra = {}) => call('POST', '/api/items/actions', { action, ids, ...extra }),
  states: (ids) => call('POST', '/api/items/states', { ids }),
  collections: () => call('GET', '/api/collections'),
  createCollection: (name) => call('POST', '/api/collections', { name }),
  renameCollection: (id, name) => call('PUT', `/api/collections/${encodeURIComponent(id)}`, { name }),
  deleteCollection: (id) => call('DELETE', `/api/collections/${encodeURIComponent(id)}`),
  counts: () => call('GET', '/api/counts'),
  changes: () => call('GET', '/api/changes'),
  inbox: () => call('GET', '/api/inbox'),
  retryInbox: () => call('POST', '/api/inbox/retry', {}),
  usage: () => call('GET', '/api/usage'),
  exportTo: (folder) => call('POST', '/api/export', { folder }),
  importFile(file, collection) {
    const query = new URLSearchParams({ name: file.name });
    if (collection) query.set('collection', collection);
    return call('POST', `/api/import?${query}`, file, { 'Content-Type': 'application/octet-stream' });
  },
};
