// A Pinterest pin page: the pin's picture (or the still of its video), title,
// description and the person who saved it.
(() => {
  // People shown beside the pin: its creator, who saved it, commenters.
  const PEOPLE =
    '[data-test-id*="avatar"], [data-test-id*="creator"], [data-test-id*="profile"], [data-test-id*="comment"], [data-test-id*="user"]';
  // i.pinimg.com names its copies by size: /236x/, /736x/, /75x75_RS/, /originals/.
  const sizeOf = (url) => {
    const folder = (url || '').match(/pinimg\.com\/([^/]+)\//)?.[1] || '';
    if (folder === 'originals') return Infinity;
    return parseInt(folder, 10) || 0;
  };

  // The pin's own picture: of the close-up's images that show no person, the
  // one with the largest copy (a wide close-up also holds the creator's
  // portrait and small pictures of boards).
  function pinImage(h, closeup) {
    let best = null;
    let bestSize = -1;
    for (const img of h.all(closeup, 'img')) {
      const person = img.closest(PEOPLE);
      if (person && closeup.contains(person)) continue;
      const size = sizeOf(h.largestImage(img));
      if (size > bestSize) {
        best = img;
        bestSize = size;
      }
    }
    return best;
  }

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
    const image = pinImage(h, closeup);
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

    if (!h.textOf(creator)) notes.push("The pin's creator could not be read.");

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
