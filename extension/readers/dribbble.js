// A Dribbble shot page: the shot's pictures and videos, title, description
// and designer.
(() => {
  globalThis[Symbol.for('stowlet.readers')].readers.dribbble = (doc, h) => {
    const id = location.pathname.match(/^\/shots\/(\d+)/)?.[1];
    if (!id) return null;
    const notes = [];
    const containers = h.all(
      doc,
      '.shot-media-section, .media-content, [data-test="shot-media"], .shot-media-container',
    );
    const seen = new Set();
    const media = [];
    const add = (entry) => {
      if (!entry.url || seen.has(entry.url)) return;
      seen.add(entry.url);
      media.push(entry);
    };
    for (const container of containers) {
      for (const element of h.all(container, 'img, video')) {
        if (element.tagName === 'VIDEO') {
          const file = h.videoFile(element);
          if (file) add({ url: file, kind: 'video', role: 'original' });
          else notes.push('A video of the shot streams in pieces and could not be saved.');
        } else if (!element.closest('a[href^="/"][rel~="author"], .shot-user-avatar')) {
          const url = h.largestImage(element);
          add({ url, kind: /\.gif(?:$|\?)/i.test(url || '') ? 'gif' : 'image', role: 'original' });
        }
      }
    }
    if (media.length === 0) {
      const fallback = h.absolute(h.meta(doc, 'og:image', 'twitter:image'));
      if (fallback) add({ url: fallback, kind: 'image', role: 'original' });
      notes.push(
        fallback ? "The shot's picture was taken from the page's preview." : "The shot's pictures could not be found.",
      );
    }

    const header = h.first(doc, '.shot-header', '[data-test="shot-header"]') || doc;
    const designer =
      h.first(header, '.shot-user-link', '[data-test="shot-designer"]', 'a[rel~="author"]', 'a[rel~="contact"]') ||
      h.first(doc, 'a[rel~="author"]', 'a[rel~="contact"]');
    const designerHref = designer?.closest('a[href]')?.getAttribute('href');
    const handle = designerHref ? new URL(h.absolute(designerHref)).pathname.split('/').filter(Boolean)[0] : undefined;
    if (!designer) notes.push("The shot's designer could not be read.");
    const title =
      h.textOf(h.first(header, 'h1', '[data-test="shot-title"]')) ||
      h.meta(doc, 'og:title') ||
      (doc.title || '').trim();
    const text =
      h.textOf(h.first(doc, '[data-test="shot-description"]', '.shot-description-container', '.shot-description')) ||
      h.meta(doc, 'og:description', 'description');
    return {
      reader: 'dribbble',
      url: new URL(location.pathname, location.origin).href,
      title,
      text,
      author: h.textOf(designer),
      handle,
      publishedAt: h.timeOf(
        h.first(doc, '.shot-published time', '[data-test="shot-published"] time', 'time[datetime]'),
      ),
      media,
      notes,
      incomplete: notes.length > 0,
    };
  };
})();
