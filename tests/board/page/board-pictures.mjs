// Drives the board in headless Chromium to find a picture by what it holds:
// types a word that only a screenshot's pixels hold into the search box and
// expects that one card, opens it to read the picture's text in its view,
// filters the board by a colour swatch, and merges a copy of a picture
// shown as "Similar". Saves screenshots; prints one JSON line with what it
// saw; exits non-zero on the first thing that is wrong.
//
//   node board-pictures.mjs SIGN_IN_FILE ARTIFACT_FOLDER WORD

import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { openBrowser } from './browser.mjs';

const [signInFile, artifacts, word] = process.argv.slice(2);
if (!word) {
  console.error('usage: node board-pictures.mjs SIGN_IN_FILE ARTIFACT_FOLDER WORD');
  process.exit(2);
}

// What a card shows as its name: a picture card's in its picture's alt text.
const names = (cards) => cards.map((card) => card.querySelector('img')?.alt || card.textContent);

const problems = [];
const browser = await openBrowser('stowlet-pictures-chromium');
const seen = {};
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  page.setDefaultTimeout(15000);
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.goto(pathToFileURL(signInFile).href);
  await page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/$/);
  await page.waitForSelector('.card.placed');
  seen.cards = await page.locator('.card').count();

  // The search box finds the screenshot by a word in its pixels alone.
  await page.fill('input.search', word);
  await page.waitForFunction(() => document.querySelectorAll('.card').length === 1);
  seen.searchTitles = await page.locator('.card').evaluateAll(names);
  await page.screenshot({ path: path.join(artifacts, 'search-by-picture-text.png') });

  // Its view shows the text and the picture it came from.
  await page.locator('.card').first().dblclick();
  await page.waitForSelector('.picture-text');
  seen.textLabel = await page.locator('.picture-text-label').first().textContent();
  seen.textBody = await page.locator('.picture-text-body').first().textContent();
  await page.screenshot({ path: path.join(artifacts, 'item-picture-text.png') });
  await page.keyboard.press('Escape');
  await page.fill('input.search', '');
  await page.waitForFunction((count) => document.querySelectorAll('.card').length === count, seen.cards);

  // A colour swatch keeps only the items with a picture of that colour.
  await page.click('.colour-swatch[data-colour="red"]');
  await page.waitForFunction(() => document.querySelectorAll('.card').length === 2);
  seen.redTitles = await page.locator('.card').evaluateAll(names);
  await page.screenshot({ path: path.join(artifacts, 'colour-filter.png') });
  await page.click('.colour-swatch[data-colour="red"]');
  await page.waitForFunction((count) => document.querySelectorAll('.card').length === count, seen.cards);

  // The red picture's copy is offered as similar, and merged into it.
  await page.locator('.card:has(img[alt="Red poster"])').dblclick();
  await page.waitForSelector('.similar-item');
  seen.similar = await page.locator('.similar-item').evaluateAll((items) => items.map((item) => item.textContent));
  await page.screenshot({ path: path.join(artifacts, 'item-similar.png') });
  await page.click('.similar-merge');
  await page.waitForFunction(() => !document.querySelector('.similar-item') && document.querySelector('.view-close'));
  await page.keyboard.press('Escape');
  await page.waitForFunction((count) => document.querySelectorAll('.card').length === count - 1, seen.cards);
  seen.afterMerge = await page.locator('.card').count();
} catch (error) {
  problems.push(error.stack || String(error));
} finally {
  await browser.close();
}
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(JSON.stringify(seen));
