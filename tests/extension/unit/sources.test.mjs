import assert from 'node:assert/strict';
import { test } from 'node:test';

import { postIDFromURL, readerFor, sourceForLink } from '../../../extension/lib/sources.js';
import { fixtures } from './fixtures.mjs';

test('post identifiers come from the first status component on X hosts only', () => {
  const cases = [
    ['https://x.com/ada/status/1790000000000000002', '1790000000000000002'],
    ['https://www.x.com/ada/status/17', '17'],
    ['https://twitter.com/ada/status/17/photo/1?s=20', '17'],
    ['https://www.twitter.com/i/web/status/17', '17'],
    ['https://mobile.twitter.com/ada/status/17#reply', '17'],
    ['https://X.COM/ada/status/17', '17'],
    ['https://x.com/ada/status/' + '9'.repeat(30), '9'.repeat(30)],
    ['https://x.com/ada/status/' + '9'.repeat(31), undefined],
    ['https://x.com/ada/status/12a', undefined],
    ['https://x.com/ada/status/', undefined],
    ['https://x.com/ada/status/abc/status/17', undefined],
    ['https://x.com/ada/Status/17', undefined],
    ['https://mobile.x.com/ada/status/17', undefined],
    ['https://notx.com/ada/status/17', undefined],
    ['not an address', undefined],
  ];
  for (const [url, expected] of cases) assert.equal(postIDFromURL(url), expected, url);
});

test('links are classified as the host classifies them', () => {
  const cases = [
    ['https://x.com/ada/status/17', 'x'],
    ['https://x.com/home', 'web'],
    ['https://www.pinterest.com/pin/1/', 'pinterest'],
    ['https://uk.pinterest.com/pin/1/', 'pinterest'],
    ['https://pinterest.co.uk/pin/1/', 'pinterest'],
    ['https://de.www.pinterest.de/pin/1/', 'pinterest'],
    ['https://pin.it/abc', 'pinterest'],
    ['https://pinterest.com.br/pin/1/', 'web'],
    ['https://dribbble.com/shots/1', 'dribbble'],
    ['https://cdn.dribbble.com/a.png', 'dribbble'],
    ['https://notdribbble.com/shots/1', 'web'],
    ['https://www.instagram.com/p/abc/', 'instagram'],
    ['https://example.org/instagram.com', 'web'],
    ['nonsense', 'web'],
  ];
  for (const [url, expected] of cases) assert.equal(sourceForLink(url), expected, url);
});

test('site readers are chosen only for post pages', () => {
  const cases = [
    ['https://x.com/home', 'web'],
    ['https://www.pinterest.com/mika/boards/', 'web'],
    ['https://dribbble.com/noorh', 'web'],
    ['https://www.instagram.com/solreyes/', 'web'],
    ['https://www.instagram.com/reel/Cabc/', 'instagram'],
    ['https://www.instagram.com/solreyes/p/Cabc/', 'instagram'],
    ['https://example.org/pin/1/', 'web'],
  ];
  for (const [url, expected] of cases) assert.equal(readerFor(url), expected, url);
  for (const fixture of fixtures()) assert.equal(readerFor(fixture.address), fixture.reader, fixture.name);
});
