import assert from 'node:assert/strict';
import { test } from 'node:test';

import { detectBrowser, installCommand } from '../../../extension/lib/browsers.js';

test('the install command names the browser the helper knows', () => {
  const brands = (...names) => names.map((brand) => ({ brand, version: '1' }));
  const cases = [
    [{ brands: brands('Chromium', 'Google Chrome', 'Not.A/Brand') }, 'chrome'],
    [{ brands: brands('Chromium', 'Not.A/Brand') }, 'chromium'],
    [{ brands: brands('Chromium', 'Microsoft Edge') }, 'edge'],
    [{ brands: brands('Chromium', 'Brave') }, 'brave'],
    [{ brands: brands('Chromium', 'Google Chrome'), brave: true }, 'brave'],
    [{ brands: brands('Chromium'), userAgent: 'Mozilla/5.0 Chrome/130.0 Safari/537.36 Vivaldi/7.0' }, 'vivaldi'],
    [{ userAgent: 'Mozilla/5.0 Chrome/130.0 Safari/537.36 Edg/130.0' }, 'edge'],
    [{}, 'chromium'],
  ];
  for (const [signals, expected] of cases) {
    assert.equal(detectBrowser(signals), expected, JSON.stringify(signals));
    assert.equal(installCommand(expected), `stowlet install-host ${expected}`);
  }
  assert.equal(installCommand('firefox'), 'stowlet install-host chromium');
});
