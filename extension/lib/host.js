// Messages to the Stowlet helper through the browser's native messaging.

import { classifyHostError, hostErrorSentence, HOST_NAME } from './outcome.js';

// A failure to reach the helper at all; `kind` says why (see
// classifyHostError).
export class HostError extends Error {
  constructor(kind, message) {
    super(hostErrorSentence(kind, message));
    this.kind = kind;
    this.browserMessage = message;
  }
}

// One message, one answer. The browser starts a helper for each message; the
// helper keeps nothing between them but the library.
export function askHost(message) {
  return new Promise((resolve, reject) => {
    chrome.runtime.sendNativeMessage(HOST_NAME, message, (answer) => {
      const error = chrome.runtime.lastError;
      if (error) {
        reject(new HostError(classifyHostError(error.message), error.message));
      } else {
        resolve(answer);
      }
    });
  });
}
