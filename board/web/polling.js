// Changes made elsewhere (`stowlet process` saving new items, an import
// from the command line) reach the open board by polling the library's
// change stamp; a new stamp reads the sidebar and the top of the view again.

import { api } from './api.js';
import { refreshTop } from './listing.js';
import { refreshMeta } from './sidebar.js';
import { state } from './state.js';
import { toast } from './toast.js';

const POLL_MS = 3000;
let saidStopped = false;

async function poll() {
  try {
    const { stamp } = await api.changes();
    if (state.stamp !== null && stamp !== state.stamp) {
      state.stamp = stamp;
      await Promise.all([refreshMeta(), refreshTop()]);
    }
    state.stamp = stamp;
    saidStopped = false;
  } catch (error) {
    // The board may have stopped: said once, and the next poll tries again.
    if (error.stopped && !saidStopped) toast(error.message, true);
    saidStopped = Boolean(error.stopped);
  }
}

export function startPolling() {
  api
    .changes()
    .then(({ stamp }) => {
      state.stamp = stamp;
    })
    .catch(() => {});
  setInterval(poll, POLL_MS);
}
