// Shared part of the page readers. Injected as a classic script into the page
// being saved (the extension's isolated world), before the site readers that
// register themselves in its `readers`. It lives on globalThis under a
// registered symbol, not a name: an element with that id or name in the page
// would shadow a named global even in the isolated world, and the readers
// would then run against the page's own element. A reader returns plain
// fields (url, title, text, author, handle, avatarURL, publishedAt, media,
// quotedPost, thread, threadID, notes, incomplete) or null when the page does
// not show what it knows; it may throw on a page it no longer understands.
// Sites draw their posts after the page has loaded, so a reader that finds
// nothing is asked again as the page changes, for a short while, before the
// page is saved as a plain web page.
(() => {
  const KEY = Symbol.for('stowlet.readers');
  if (globalThis[KEY]) return;

  const SITE_NAMES = { x: 'X', pinterest: 'Pinterest', dribbble: 'Dribbble', instagram: 'Instagram' };
  const BLOCKS = new Set(['P', 'DIV', 'LI', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'SECTION', 'ARTICLE']);

  const helpers = {
    // An absolute address for `href`, or undefined.
    absolute(href, base = document.baseURI) {
      if (typeof href !== 'string' || href.trim() === '') return undefined;
      try {
        return new URL(href.trim(), base).href;
      } catch {
        return undefined;
      }
    },

    // The first match of any of `selectors` under `root`.
    first(root, ...selectors) {
      for (const selector of selectors) {
        const found = root?.querySelector(selector);
        if (found) return found;
      }
      return null;
    },

    all(root, selector) {
      return root ? Array.from(root.querySelectorAll(selector)) : [];
    },

    // Content of the first <meta> with one of `names` as property or name.
    meta(doc, ...names) {
      for (const name of names) {
        for (const element of doc.querySelectorAll('meta[property], meta[name]')) {
          const key = element.getAttribute('property') || element.getAttribute('name');
          const content = element.getAttribute('content');
          if (key === name && content && content.trim()) return content.trim();
        }
      }
      return undefined;
    },

    // The text a reader sees: emoji drawn as images count by their alt text,
    // line breaks and blocks start new lines.
    textOf(element) {
      if (!element) return undefined;
      const parts = [];
      const walk = (node) => {
        if (node.nodeType === Node.TEXT_NODE) {
          parts.push(node.data);
          return;
        }
        if (node.nodeType !== Node.ELEMENT_NODE) return;
        const tag = node.tagName;
        if (tag === 'SCRIPT' || tag === 'STYLE' || tag === 'TEMPLATE') return;
        if (tag === 'BR') {
          parts.push('\n');
          return;
        }
        if (tag === 'IMG') {
          parts.push(node.getAttribute('alt') || '');
          return;
        }
        const block = BLOCKS.has(tag);
        if (block) parts.push('\n');
        for (const child of node.childNodes) walk(child);
        if (block) parts.push('\n');
      };
      walk(element);
      const text = parts
        .join('')
        .replace(/[ \t\u00a0]+\n/g, '\n')
        .replace(/\n{3,}/g, '\n\n')
        .trim();
      return text === '' ? undefined : text;
    },

    // The widest candidate of an image's srcset (or of the <source>s of its
    // <picture>), else its src. Lazily loaded images keep their real
    // addresses in data- attributes and show a placeholder until scrolled to.
    largestImage(img) {
      if (!img) return undefined;
      const sets = [img.getAttribute('srcset'), img.getAttribute('data-srcset')];
      if (img.parentElement?.tagName === 'PICTURE') {
        for (const source of img.parentElement.querySelectorAll('source')) sets.push(source.getAttribute('srcset'));
      }
      let best;
      let bestWidth = -1;
      for (const candidate of sets.filter(Boolean).join(',').split(',')) {
        const [href, descriptor = ''] = candidate.trim().split(/\s+/);
        if (!href || /^data:/i.test(href)) continue;
        const width = parseFloat(descriptor) || 0;
        if (width > bestWidth) {
          best = href;
          bestWidth = width;
        }
      }
      const plain = [img.getAttribute('data-src'), img.getAttribute('src'), img.currentSrc].find(
        (href) => href && !/^data:/i.test(href),
      );
      return helpers.absolute(best || plain);
    },

    // A <video>'s own file address; undefined for streams (blob:, data:,
    // MediaSource), which have none.
    videoFile(video) {
      if (!video) return undefined;
      const candidates = [video.getAttribute('src'), ...helpers.all(video, 'source').map((s) => s.getAttribute('src'))];
      for (const candidate of candidates) {
        const url = helpers.absolute(candidate);
        if (url && /^https?:/i.test(url)) return url;
      }
      return undefined;
    },

    // The datetime of a <time> element, else its text.
    timeOf(element) {
      if (!element) return undefined;
      return (element.getAttribute('datetime') || element.textContent || '').trim() || undefined;
    },
  };

  const readers = {};
  const RETRY_MS = 50;

  // One try of the site's reader: its fields, or null with the note that
  // says why; `settled` is false while the page may still draw the post.
  function attempt(name, site) {
    try {
      const fields = readers[name](document, helpers);
      if (fields) return { fields, settled: true };
      return {
        fields: null,
        settled: false,
        note: `No ${site} post was found on the page, so it was saved as a web page.`,
      };
    } catch (error) {
      return {
        fields: null,
        settled: false,
        note: `The ${site} page could not be read as a post (${error?.message || error}), so it was saved as a web page.`,
      };
    }
  }

  // Tries again when the page changes, until the reader finds its post or
  // `waitMs` have passed; the last try stands. A busy page changes all the
  // time, so the tries are at least RETRY_MS apart.
  function untilRendered(name, site, waitMs) {
    let last = attempt(name, site);
    if (last.settled || waitMs <= 0) return Promise.resolve(last);
    return new Promise((resolve) => {
      let queued = false;
      let done = false;
      const observer = new MutationObserver(() => {
        if (queued) return;
        queued = true;
        setTimeout(() => {
          queued = false;
          if (done) return;
          last = attempt(name, site);
          if (last.settled) finish();
        }, RETRY_MS);
      });
      const timer = setTimeout(() => finish(), waitMs);
      function finish() {
        done = true;
        observer.disconnect();
        clearTimeout(timer);
        resolve(last);
      }
      observer.observe(document.documentElement, {
        childList: true,
        subtree: true,
        characterData: true,
        attributes: true,
      });
    });
  }

  // `waitMs` bounds the wait for a post the page has not drawn yet.
  async function read(name, { waitMs = 3000 } = {}) {
    const notes = [];
    let fields = null;
    const site = SITE_NAMES[name];
    if (site && readers[name]) {
      const outcome = await untilRendered(name, site, waitMs);
      fields = outcome.fields;
      if (!fields) notes.push(outcome.note);
    }
    if (!fields) {
      fields = readers.web(document, helpers);
      if (notes.length > 0) {
        fields.notes = [...(fields.notes || []), ...notes];
        fields.incomplete = true;
      }
    }
    // Only plain data crosses back to the extension.
    return JSON.parse(JSON.stringify(fields));
  }

  globalThis[KEY] = { readers, helpers, read };
})();
