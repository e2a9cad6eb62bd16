// Any web page: its address, title, the selected text or else the page's
// description, and its preview picture.
(() => {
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
    return fields;
  };
})();
