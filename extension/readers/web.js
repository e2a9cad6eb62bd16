// Any web page: its address, title, the selected text or else the page's
// description, its preview picture, and its author and publication time as
// the page states them (meta tags, linked data, a <time> in the article).
(() => {
  // Linked data is the page's own text: it is parsed, never run, and only
  // this much of it is searched.
  const MAX_NODES = 2000;

  // Every object of the page's JSON-LD blocks, @graph members included.
  function linkedData(doc) {
    const found = [];
    for (const script of doc.querySelectorAll('script[type="application/ld+json"]')) {
      let data;
      try {
        data = JSON.parse(script.textContent || '');
      } catch {
        continue;
      }
      const pending = [data];
      while (pending.length > 0 && found.length < MAX_NODES) {
        const value = pending.shift();
        if (Array.isArray(value)) pending.push(...value);
        else if (value && typeof value === 'object') {
          found.push(value);
          if (value['@graph']) pending.push(value['@graph']);
        }
      }
    }
    return found;
  }

  // A person or organisation as linked data names it: a string, an object
  // with a name, or a list of either.
  function nameIn(value) {
    const list = Array.isArray(value) ? value : [value];
    const names = list
      .map((entry) => (typeof entry === 'string' ? entry : typeof entry?.name === 'string' ? entry.name : ''))
      .map((name) => name.trim())
      .filter((name) => name && !/^https?:\/\//i.test(name));
    return names.length > 0 ? names.join(', ') : undefined;
  }

  const text = (value) => (typeof value === 'string' && value.trim() ? value.trim() : undefined);

  globalThis[Symbol.for('stowlet.readers')].readers.web = (doc, h) => {
    const selection = String(globalThis.getSelection?.() ?? '').trim();
    const description = h.meta(doc, 'og:description', 'twitter:description', 'description');
    const title = (doc.title || '').trim() || h.meta(doc, 'og:title', 'twitter:title');
    const image = h.absolute(
      h.meta(doc, 'og:image:secure_url', 'og:image', 'og:image:url', 'twitter:image', 'twitter:image:src') ||
        h.first(doc, 'link[rel~="image_src"]')?.getAttribute('href'),
    );
    const fields = { reader: 'web', url: location.href, title, text: selection || description, media: [] };
    if (image && /^https?:/i.test(image)) fields.media.push({ url: image, kind: 'image', role: 'preview' });

    const data = linkedData(doc);
    // article:author is often the address of the author's page, not a name.
    const metaAuthor = [h.meta(doc, 'author'), h.meta(doc, 'article:author')].find(
      (value) => value && !/^https?:\/\//i.test(value),
    );
    const author = data.map((entry) => nameIn(entry.author)).find(Boolean) || metaAuthor;
    const timeElement = h.first(doc, 'article time[datetime]', 'main time[datetime]', 'time[datetime]');
    const publishedAt =
      h.meta(doc, 'article:published_time') ||
      data.map((entry) => text(entry.datePublished)).find(Boolean) ||
      text(timeElement?.getAttribute('datetime'));
    if (author) fields.author = author;
    if (publishedAt) fields.publishedAt = publishedAt;
    return fields;
  };
})();
