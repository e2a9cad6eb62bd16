// Lint rules for the board's page (board/web/) and the capture extension
// (extension/): the recommended set, which catches undefined names, unused
// names, unreachable code and the like, and a few more that catch real
// faults in code like ours. Run from the checkout's root (see run-checks.mjs).

import js from '@eslint/js';
import globals from 'globals';

const faults = {
  ...js.configs.recommended.rules,
  'array-callback-return': 'error',
  eqeqeq: ['error', 'always'],
  'no-constructor-return': 'error',
  'no-eval': 'error',
  'no-implicit-globals': 'error',
  'no-implied-eval': 'error',
  'no-new-func': 'error',
  'no-promise-executor-return': 'error',
  'no-script-url': 'error',
  'no-self-compare': 'error',
  'no-template-curly-in-string': 'error',
  'no-unmodified-loop-condition': 'error',
  'no-unreachable-loop': 'error',
  'no-var': 'error',
  'prefer-const': 'error',
};

export default [
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  {
    // Third-party code kept as its authors published it.
    ignores: ['extension/vendor/**'],
  },
  {
    // The page runs as ES modules in the browser, under a policy that loads
    // nothing from elsewhere.
    files: ['board/web/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
    rules: faults,
  },
  {
    // The service worker, popup, options page and their modules.
    files: ['extension/**/*.js'],
    ignores: ['extension/readers/**'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.serviceworker, ...globals.webextensions },
    },
    rules: faults,
  },
  {
    // Page readers are classic scripts injected into the page being saved:
    // what they leave behind must go on globalThis on purpose, never by a
    // stray top-level name. common.js goes in first and leaves the readers'
    // registry under Symbol.for('stowlet.readers'), where each site's reader
    // registers itself.
    files: ['extension/readers/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser },
    },
    rules: faults,
  },
];
