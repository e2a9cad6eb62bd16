// The page as the user sees it, written out as one self-contained HTML file,
// and its readable text. Injected into the page (after the vendored
// Readability) by lib/snapshot.js; runs in the extension's isolated world.
//
// The browser's own MHTML capture keeps what the page's markup refers to,
// but loses what scripts made of it: the images a lazy loader has not yet
// put in place, open and closed shadow trees, pictures drawn on canvases,
// what the user typed into forms. This writer walks the live DOM instead,
// so each of those is written as shown, and every picture, stylesheet and
// font it can read is inlined as a data: address, so the file needs nothing
// from anywhere when it is opened later (the board serves it with a policy
// that lets it load nothing else). Scripts, event handler attributes,
// javascript: addresses, frames, refreshes and the page's own policies are
// left out: a snapshot is a picture of the page, not a program.

(() => {
  const KEY = Symbol.for('stowlet.snapshot');
  if (globalThis[KEY]) return;

  const VOID = new Set([
    'area',
    'base',
    'br',
    'col',
    'embed',
    'hr',
    'img',
    'input',
    'link',
    'meta',
    'param',
    'source',
    'track',
    'wbr',
  ]);
  // Elements whose content is left out of a snapshot.
  const DROPPED = new Set([
    'script',
    'noscript',
    'template',
    'iframe',
    'frame',
    'frameset',
    'object',
    'embed',
    'applet',
    'portal',
    'base',
  ]);
  const DROPPED_ATTRIBUTES = new Set([
    'srcset',
    'sizes',
    'integrity',
    'nonce',
    'loading',
    'decoding',
    'fetchpriority',
    'crossorigin',
    'ping',
  ]);
  const LAZY_SOURCES = ['data-src', 'data-lazy-src', 'data-original', 'data-lazy', 'data-url'];

  // Limits of what is inlined, so that a page of many large pictures still
  // gives a snapshot within what the library keeps.
  const MAX_RESOURCE = 8 * 1024 * 1024;
  const MAX_TOTAL = 48 * 1024 * 1024;
  // A picture or stylesheet that does not come within this long is left out.
  const FETCH_TIMEOUT = 10000;

  const escapeText = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const escapeAttribute = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;');

  function absolute(address, base = document.baseURI) {
    try {
      return new URL(address, base).href;
    } catch {
      return null;
    }
  }

  const isScriptAddress = (value) => /^\s*(javascript|vbscript):/i.test(value);

  // Fetched resources as data: addresses, each fetched once.
  class Inliner {
    constructor() {
      this.cache = new Map();
      this.total = 0;
    }

    async dataURL(address) {
      if (!address) return null;
      if (address.startsWith('data:')) return address;
      if (!/^https?:|^blob:/.test(address)) return null;
      if (!this.cache.has(address)) this.cache.set(address, this.fetchAsData(address));
      return this.cache.get(address);
    }

    async fetchAsData(address) {
      try {
        const response = await fetch(address, {
          credentials: 'include',
          cache: 'force-cache',
          signal: AbortSignal.timeout(FETCH_TIMEOUT),
        });
        if (!response.ok) return null;
        const blob = await response.blob();
        if (blob.size > MAX_RESOURCE || this.total + blob.size > MAX_TOTAL) return null;
        this.total += blob.size;
        return await new Promise((resolve) => {
          const reader = new FileReader();
          reader.onload = () => resolve(reader.result);
          reader.onerror = () => resolve(null);
          reader.readAsDataURL(blob);
        });
      } catch {
        return null;
      }
    }

    // A picture the page shows but will not give by fetch (another site
    // without CORS) may still be drawn, when it was served for drawing.
    static drawn(image) {
      try {
        if (!image.complete || !image.naturalWidth) return null;
        const canvas = document.createElement('canvas');
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        canvas.getContext('2d').drawImage(image, 0, 0);
        return canvas.toDataURL('image/png');
      } catch {
        return null;
      }
    }

    // CSS with each url() it refers to inlined; @import rules are followed.
    // Everything it refers to is asked for at once, then put in place.
    async css(text, base, depth = 0) {
      const imports = [];
      const withoutImports = text.replace(
        /@import\s+(?:url\()?\s*["']?([^"')\s;]+)["']?\s*\)?[^;]*;/gi,
        (whole, target) => {
          imports.push(absolute(target, base));
          return '';
        },
      );
      const imported =
        depth < 3
          ? imports.filter(Boolean).map(async (target) => {
              const fetched = await this.text(target);
              return fetched ? this.css(fetched, target, depth + 1) : null;
            })
          : [];
      const references = [...withoutImports.matchAll(/url\(\s*(["']?)([^"')]+)\1\s*\)/gi)].filter(
        ([, , target]) => !target.startsWith('data:') && !target.startsWith('#'),
      );
      const data = await Promise.all(references.map(([, , target]) => this.dataURL(absolute(target, base))));
      let result = withoutImports;
      references.forEach(([whole], index) => {
        result = result.split(whole).join(data[index] ? `url("${data[index]}")` : 'url("")');
      });
      const pieces = (await Promise.all(imported)).filter(Boolean);
      pieces.push(result);
      return pieces.join('\n');
    }

    async text(address) {
      try {
        const response = await fetch(address, {
          credentials: 'include',
          cache: 'force-cache',
          signal: AbortSignal.timeout(FETCH_TIMEOUT),
        });
        return response.ok ? await response.text() : null;
      } catch {
        return null;
      }
    }
  }

  // The rules of a stylesheet as text: read from the sheet where the page
  // may (its own origin), fetched where it may not.
  async function sheetText(sheet, inliner) {
    const base = sheet.href ?? document.baseURI;
    try {
      const rules = [...sheet.cssRules].map((rule) => rule.cssText).join('\n');
      return await inliner.css(rules, base);
    } catch {
      if (!sheet.href) return '';
      const fetched = await inliner.text(sheet.href);
      return fetched ? await inliner.css(fetched, sheet.href) : '';
    }
  }

  const shadowOf = (element) => {
    try {
      return globalThis.chrome?.dom?.openOrClosedShadowRoot?.(element) ?? element.shadowRoot ?? null;
    } catch {
      return element.shadowRoot ?? null;
    }
  };

  // The address a picture is inlined from: what it shows, or what a lazy
  // loader would put in place of its placeholder.
  function pictureAddress(image) {
    const lazy = LAZY_SOURCES.map((name) => image.getAttribute(name)).find(Boolean);
    const shown = image.currentSrc || image.src;
    return absolute(shown && !shown.startsWith('data:image/gif') ? shown : lazy || shown);
  }

  // Writes the document in one synchronous walk: what must be fetched first
  // (pictures, stylesheets' fonts) is left as a slot in the output, filled
  // once everything asked for has come, so that all of it is fetched at once
  // and the walk never waits.
  class Writer {
    constructor(inliner) {
      this.inliner = inliner;
      this.out = [];
      this.slots = [];
    }

    // Adds `piece`, a string or a promise of one.
    push(piece) {
      if (typeof piece !== 'string') this.slots.push([this.out.length, piece]);
      this.out.push(piece);
    }

    async html() {
      for (const [index, piece] of this.slots) this.out[index] = await piece;
      return this.out.join('');
    }

    // The attributes as text, or a promise of it where a picture or a
    // style's url() is inlined.
    attributes(element) {
      const tag = element.localName;
      const attributes = new Map();
      for (const { name, value } of element.attributes) {
        if (name.startsWith('on') || DROPPED_ATTRIBUTES.has(name)) continue;
        if (isScriptAddress(value)) continue;
        attributes.set(name, value);
      }
      if (tag === 'a' || tag === 'area') {
        const href = element.getAttribute('href');
        if (href && !isScriptAddress(href)) attributes.set('href', absolute(href) ?? href);
        attributes.set('rel', 'noopener noreferrer');
      }
      if (tag === 'form') {
        attributes.delete('action');
        attributes.delete('target');
      }
      const waits = [];
      if (tag === 'img' || (tag === 'input' && element.type === 'image')) {
        waits.push(
          this.inliner.dataURL(pictureAddress(element)).then((data) => {
            const shown = data ?? Inliner.drawn(element);
            if (shown) attributes.set('src', shown);
            else attributes.delete('src');
          }),
        );
      }
      if (tag === 'video' || tag === 'audio') {
        attributes.delete('src');
        attributes.delete('autoplay');
        if (tag === 'video' && element.poster) {
          waits.push(
            this.inliner.dataURL(absolute(element.poster)).then((poster) => {
              if (poster) attributes.set('poster', poster);
              else attributes.delete('poster');
            }),
          );
        }
      }
      if (tag === 'link') attributes.delete('href');
      if (tag === 'input') {
        if (['checkbox', 'radio'].includes(element.type)) {
          if (element.checked) attributes.set('checked', '');
          else attributes.delete('checked');
        } else if (element.type !== 'password' && element.type !== 'file') {
          attributes.set('value', element.value);
        } else {
          attributes.delete('value');
        }
      }
      if (tag === 'option') {
        if (element.selected) attributes.set('selected', '');
        else attributes.delete('selected');
      }
      const style = attributes.get('style');
      if (style && /url\(/i.test(style)) {
        waits.push(this.inliner.css(style, document.baseURI).then((css) => attributes.set('style', css)));
      }
      const text = () => {
        let written = '';
        for (const [name, value] of attributes) written += ` ${name}="${escapeAttribute(value)}"`;
        return written;
      };
      return waits.length ? Promise.all(waits).then(text) : text();
    }

    // Whether `element` is left out of the snapshot as a whole.
    static dropped(element) {
      const tag = element.localName;
      if (DROPPED.has(tag)) return true;
      if (tag === 'meta') {
        const equiv = (element.getAttribute('http-equiv') ?? '').toLowerCase();
        return equiv !== '' || element.hasAttribute('charset');
      }
      if (tag === 'link') return true; // stylesheets are written out inline; the rest refers elsewhere
      return false;
    }

    node(node) {
      if (node.nodeType === Node.TEXT_NODE) {
        const parent = node.parentNode?.localName;
        this.push(parent === 'style' ? node.data.replace(/<\/style/gi, '<\\/style') : escapeText(node.data));
        return;
      }
      if (node.nodeType !== Node.ELEMENT_NODE) return;
      const element = node;
      if (Writer.dropped(element)) return;
      const tag = element.localName;
      if (tag === 'canvas') {
        let data = null;
        try {
          data = element.toDataURL('image/png');
        } catch {
          data = null;
        }
        if (data) {
          const style = element.getAttribute('style');
          this.push(
            `<img src="${escapeAttribute(data)}" width="${element.width}" height="${element.height}"${style ? ` style="${escapeAttribute(style)}"` : ''}${element.className ? ` class="${escapeAttribute(element.className)}"` : ''}>`,
          );
        }
        return;
      }
      if (tag === 'style') {
        this.push(
          this.inliner
            .css(element.textContent ?? '', document.baseURI)
            .then((css) => `<style>${css.replace(/<\/style/gi, '<\\/style')}</style>`),
        );
        return;
      }
      const attributes = this.attributes(element);
      this.push(
        typeof attributes === 'string' ? `<${tag}${attributes}>` : attributes.then((text) => `<${tag}${text}>`),
      );
      if (VOID.has(tag)) return;
      if (tag === 'textarea') {
        this.push(escapeText(element.value));
      } else {
        const shadow = shadowOf(element);
        if (shadow) {
          this.push('<template shadowrootmode="open">');
          for (const sheet of shadow.adoptedStyleSheets ?? []) {
            this.push(
              sheetText(sheet, this.inliner).then((css) => `<style>${css.replace(/<\/style/gi, '<\\/style')}</style>`),
            );
          }
          for (const child of shadow.childNodes) this.node(child);
          this.push('</template>');
        }
        for (const child of element.childNodes) this.node(child);
      }
      this.push(`</${tag}>`);
    }
  }

  // The page's stylesheets, in their order, as <style> elements for the head;
  // all of them read (and what they refer to fetched) at once.
  async function pageStyles(inliner) {
    const sheets = [...document.styleSheets, ...(document.adoptedStyleSheets ?? [])].filter(
      // One of a <style> element is written where it stands.
      (sheet) => sheet.ownerNode?.localName !== 'style' && !sheet.disabled,
    );
    const texts = await Promise.all(sheets.map((sheet) => sheetText(sheet, inliner)));
    const pieces = [];
    sheets.forEach((sheet, index) => {
      const css = texts[index];
      if (!css) return;
      const media = sheet.media?.mediaText;
      pieces.push(
        `<style${media ? ` media="${escapeAttribute(media)}"` : ''}>${css.replace(/<\/style/gi, '<\\/style')}</style>`,
      );
    });
    return pieces.join('\n');
  }

  // The page's readable text: Readability's article on a copy of the
  // document, its blocks one paragraph each; the body's text otherwise.
  function readableText() {
    try {
      const Reader = globalThis.Readability;
      if (typeof Reader === 'function') {
        const article = new Reader(document.cloneNode(true)).parse();
        if (article?.content) {
          const parsed = new DOMParser().parseFromString(article.content, 'text/html');
          const blocks = [...parsed.body.querySelectorAll('h1,h2,h3,h4,h5,h6,p,li,blockquote,pre,figcaption,td')]
            .filter((block) => !block.parentElement?.closest('p,li,blockquote,pre,td'))
            .map((block) => block.textContent.replace(/\s+/g, ' ').trim())
            .filter(Boolean);
          const body = blocks.length ? blocks.join('\n\n') : (article.textContent ?? '').trim();
          return [article.title, body].filter(Boolean).join('\n\n');
        }
      }
    } catch {
      // The plain text below.
    }
    return (document.body?.innerText ?? '').trim();
  }

  async function take() {
    const inliner = new Inliner();
    // Every picture and stylesheet is asked for at once; the readable text
    // is worked out while they come, and the walk below leaves a slot for
    // each, filled as they arrive.
    for (const image of document.images) inliner.dataURL(pictureAddress(image));
    const styles = pageStyles(inliner);
    const text = readableText();
    const writer = new Writer(inliner);
    const root = document.documentElement;
    const head = document.head;
    writer.push('<!doctype html>');
    const rootAttributes = writer.attributes(root);
    writer.push(
      typeof rootAttributes === 'string'
        ? `<html${rootAttributes}>`
        : rootAttributes.then((attributes) => `<html${attributes}>`),
    );
    writer.push('<head><meta charset="utf-8">');
    writer.push(styles);
    if (head) for (const child of head.childNodes) writer.node(child);
    writer.push('</head>');
    for (const child of root.childNodes) {
      if (child === head) continue;
      writer.node(child);
    }
    writer.push('</html>');
    return {
      html: await writer.html(),
      text,
      title: document.title,
      url: location.href,
      taken: Date.now() / 1000,
    };
  }

  globalThis[KEY] = { take };
})();
