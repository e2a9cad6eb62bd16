// Lint and format checks of our JavaScript: ESLint with eslint.config.mjs
// and Prettier with prettier.config.json over the board's page and the
// capture extension. Exits non-zero when either finds anything, after
// running both, so that one run shows every finding.
//
//   node tests/lint/check.mjs [--write] [ROOT]
//
// --write formats the files and applies ESLint's safe fixes instead of only
// checking. ROOT is the checkout (by default the one holding this script).

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const write = args.includes('--write');
const root = path.resolve(args.find((arg) => !arg.startsWith('--')) ?? path.join(here, '..', '..'));

// What the checks cover, relative to the checkout.
const LINTED = ['board/web', 'extension'];
// Vendored code stays exactly as its authors published it.
const FORMATTED = ['board/web/*.js', 'extension/**/*.js', '!extension/vendor/**'];

const bin = (name) => path.join(here, 'node_modules', '.bin', name);
if (!existsSync(bin('eslint')) || !existsSync(bin('prettier'))) {
  console.error(`ESLint or Prettier is missing in ${here}: run scripts/setup (it runs npm ci there).`);
  process.exit(1);
}

function run(title, command, commandArgs) {
  const result = spawnSync(command, commandArgs, { cwd: root, stdio: 'inherit' });
  if (result.error) throw result.error;
  const passed = result.status === 0;
  console.log(`${title}: ${passed ? 'passed' : 'FAILED'}`);
  return passed;
}

const linted = run('ESLint', bin('eslint'), [
  '--config', path.join(here, 'eslint.config.mjs'), '--max-warnings', '0', ...(write ? ['--fix'] : []), ...LINTED,
]);
const formatted = run('Prettier', bin('prettier'), [
  '--config', path.join(here, 'prettier.config.json'), '--no-editorconfig', write ? '--write' : '--check', ...FORMATTED,
]);
process.exit(linted && formatted ? 0 : 1);
