// Drives the board in headless Chromium over picture posts, a link with a
// preview picture, the "Posts" kind, the title order and the pages of the
// board's door; prints one JSON line of what it saw, which
// tests/board/BoardCardsAndDoorTest.cpp judges. Exits non-zero when the page
// cannot be driven at all.
//
//   node board-cards.mjs ADDRESS ARTIFACT_FOLDER

import path from 'node:path';

import { openBrowser } from './browser.mjs';

const [address, artifacts] = process.argv.slice(2);
if (!artifacts) {
  console.error('usage: node board-cards.mjs ADDRESS ARTIFACT_FOLDER');
  process.exit(2);
}
const origin = new URL(address).origin;
const port = new URL(address).port;

const browser = await openBrowser('stowlet-board-cards');
const { context } = browser;
const seen = { failed: {}, door: {} };
async function step(name, page, body) {
  try {
    await body();
  } catch (error) {
    seen.failed[name] = error.message.split('\n')[0];
    await page.reload().catch(() => {});
    await page.waitForSelector('.card.placed').catch(() => {});
  }
}
const shoot = (page, name) => page.screenshot({ path: path.join(artifacts, name) });
// What a card shows, by the author or title it is found by.
async function describe(page, text) {
  const card = page.locator('.card', { hasText: text }).first();
  const shown = await card.innerText();
  return {
    shown,
    showsHost: /x\.com|instagram\.com/.test(shown + (await card.getAttribute('aria-label'))),
    label: await card.locator('.card-source').innerText(),
    ariaLabel: await card.getAttribute('aria-label'),
    hasAuthor: (await card.locator('.author-name').count()) === 1,
    hasPicture: (await card.locator('.card-picture img').count()) === 1,
  };
}
const listedAuthorsOrTitles = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.card')]
      .sort((a, b) => Number(a.getAttribute('aria-posinset')) - Number(b.getAttribute('aria-posinset')))
      .map((card) => card.getAttribute('aria-label')));

try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(5000);

  // Before signing in: the door's pages, as a person opening an address sees them.
  await step('door', page, async () => {
    const visit = async (name, url) => {
      const response = await page.goto(url);
      const body = await page.locator('body').innerText();
      seen.door[name] = {
        status: response.status(),
        contentType: response.headers()['content-type'],
        heading: await page.locator('h1').innerText().catch(() => ''),
        saysServe: body.includes('stowlet serve'),
        rawJSON: body.trim().startsWith('{'),
        body,
      };
    };
    await visit('noSignIn', `${origin}/`);
    await shoot(page, 'door-light.png');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shoot(page, 'door-dark.png');
    await page.emulateMedia({ colorScheme: 'light' });
    await visit('staleAddress', `${origin}/?token=${'0'.repeat(64)}`);
    await visit('localhost', `http://localhost:${port}/`);
    seen.door.localhostNamesAddress = seen.door.localhost.body.includes(origin);
    const api = await page.goto(`${origin}/api/items`);
    seen.door.apiContentType = api.headers()['content-type'];
  });

  await page.goto(address);
  await page.waitForSelector('.card.placed');

  await step('cards', page, async () => {
    const xPost = await describe(page, 'analytical engine');
    seen.xPost = { ...xPost, hasText: xPost.shown.includes('The analytical engine weaves') };
    const gram = await describe(page, 'ship in port');
    seen.instagramPost = { ...gram, hasText: gram.shown.includes('A ship in port is safe.') };
    const link = page.locator('.card', { hasText: 'chapel of bones' });
    seen.link = {
      title: await link.locator('.card-title').innerText(),
      host: await link.locator('.card-link-host').innerText(),
      hasPicture: (await link.locator('.card-picture img').count()) === 1,
      hasText: (await link.innerText()).includes('chapel of bones'),
    };
    await shoot(page, 'cards-desktop-light.png');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shoot(page, 'cards-desktop-dark.png');
    await page.emulateMedia({ colorScheme: 'light' });
  });

  await step('posts', page, async () => {
    await page.click('.segment[data-kind="post"]');
    await page.waitForFunction(() => document.querySelector('.card')?.getAttribute('aria-setsize') !== '8'
      && document.querySelectorAll('.card.placed').length === Number(document.querySelector('.card')?.getAttribute('aria-setsize')));
    await page.waitForTimeout(200);
    seen.posts = await listedAuthorsOrTitles(page);
    await shoot(page, 'cards-posts-light.png');
    // A change to a listed picture post keeps it in the view.
    await page.locator('.card', { hasText: 'analytical engine' }).click();
    await page.click('.selection-bar button:has-text("Favourite")');
    await page.waitForSelector('.card:has-text("analytical engine") .mark-favourite');
    await page.waitForTimeout(200);
    seen.postsAfterFavourite = await listedAuthorsOrTitles(page);
    await page.keyboard.press('Escape');
    await page.click('.segment[data-kind=""]');
    await page.waitForFunction(() => document.querySelector('.card')?.getAttribute('aria-setsize') === '8');
  });

  await step('title order', page, async () => {
    await page.click('.segment[data-kind="link"]');
    await page.selectOption('.sort', 'title');
    await page.waitForFunction(() => document.querySelector('.card')?.getAttribute('aria-setsize') === '3');
    await page.waitForTimeout(200);
    seen.titleOrder = await listedAuthorsOrTitles(page);
  });

  await step('phone', page, async () => {
    await page.selectOption('.sort', 'captured');
    await page.click('.segment[data-kind=""]');
    await page.setViewportSize({ width: 390, height: 844 });
    await page.waitForTimeout(300);
    await shoot(page, 'cards-phone-light.png');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shoot(page, 'cards-phone-dark.png');
    await page.emulateMedia({ colorScheme: 'light' });
  });
} finally {
  await browser.close();
}
console.log(JSON.stringify(seen));
