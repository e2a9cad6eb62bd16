// A Pinterest pin page: the pin's picture (or the still of its video), title,
// description and the person who saved it.
(() => {
  globalThis[Symbol.for('stowlet.readers')].readers.pinterest = (doc, h) => {
    const id = location.pathname.match(/^\/pin\/([^/]+)/)?.[1];
    if (!id) return null;
    const notes = [];
    const closeup = h.first(
      doc,
      '[data-test-id="pin-closeup-image"]',
      '[data-test-id="closeup-image"]',
      '[data-test-id="visual-content-container"]',
      '[data-test-id="closeup-body"]',
    );

    const media = [];
    const video = h.first(closeup, 'video');
    const image = h.first(closeup, 'img');
    if (video) {
      const file = h.videoFile(video);
      const poster = h.absolute(video.getAttribute('poster'));
      if (file) media.push({ url: file, kind: 'video', role: 'original' });
      else {
        if (poster) media.push({ url: poster, kind: 'image', role: 'preview' });
        notes.push('The video streams in pieces and could not be saved; its still picture was kept.');
      }
    } else if (image) {
      const url = h.largestImage(image);
      if (url) media.push({ url, kind: /\.gif(?:$|\?)/i.test(url) ? 'gif' : 'image', role: 'original' });
    }
    if (media.length === 0) {
      const fallback = h.absolute(h.meta(doc, 'og:image'));
      if (fallback) media.push({ url: fallback, kind: 'image', role: 'original' });
      notes.push(
        fallback ? "The pin's picture was taken from the page's preview." : "The pin's picture could not be found.",
      );
    }

    const titleElement = h.first(
      doc,
      '[data-test-id="pinTitle"] h1',
      '[data-test-id="closeup-title"] h1',
      '[data-test-id="pinTitle"]',
    );
    const descriptionElement = h.first(
      doc,
      '[data-test-id="truncated-description"]',
      '[data-test-id="pin-description"]',
      '[data-test-id="main-pin-description-text"]',
    );
    const creator = h.first(
      doc,
      '[data-test-id="creator-profile-name"]',
      '[data-test-id="official-user-attribution"] a',
      '[data-test-id="creator-card-profile"] a',
    );
    const creatorLink = creator?.closest('a[href]') || h.first(doc, '[data-test-id="creator-profile-link"]');
    const handle = creatorLink
      ? new URL(h.absolute(creatorLink.getAttribute('href'))).pathname.split('/').filter(Boolean)[0]
      : undefined;

    const title = h.textOf(titleElement) || h.meta(doc, 'og:title') || (doc.title || '').trim();
    const text = h.textOf(descriptionElement) || h.meta(doc, 'og:description', 'description');
    return {
      reader: 'pinterest',
      url: new URL(`/pin/${id}/`, location.origin).href,
      title,
      text,
      author: h.textOf(creator),
      handle,
      media,
      notes,
      incomplete: notes.length > 0,
    };
  };
})();
