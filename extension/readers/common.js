// Shared part of the page readers. Injected as a classic script into the page
// being saved (the extension's isolated world), before the site readers that
// register themselves in its `readers`. It lives on globalThis under a
// registered symbol, not a name: an element with that id or name in the page
// would shadow a named global even in the isolated world, and the readers
// would then run against the page's own element. A reader returns plain
// fields (url, title, text, author, handle, avatarURL, publishedAt, media,
// quotedPost, thread, threadID, notes, incomplete) or null when the page does
// not show what it knows; it may throw on a page it no longer understands.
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

    // The widest candidate of an image's srcset, else its src.
    largestImage(img) {
      if (!img) return undefined;
      let best;
      let bestWidth = -1;
      for (const candidate of (img.getAttribute('srcset') || '').split(',')) {
        const [href, descriptor = ''] = candidate.trim().split(/\s+/);
        if (!href) continue;
        const width = parseFloat(descriptor) || 0;
        if (width > bestWidth) {
          best = href;
          bestWidth = width;
        }
      }
      return helpers.absolute(best || img.getAttribute('src') || img.currentSrc);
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

  function read(name) {
    const notes = [];
    let fields = null;
    const site = SITE_NAMES[name];
    if (site && readers[name]) {
      try {
        fields = readers[name](document, helpers);
        if (!fields) notes.push(`No ${site} post was found on the page, so it was saved as a web page.`);
      } catch (error) {
        fields = null;
        notes.push(
          `The ${site} page could not be read as a post (${error?.message || error}), so it was saved as a web page.`,
        );
      }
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
