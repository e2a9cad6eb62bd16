// An Instagram post or reel: its pictures (the ones the page has loaded),
// caption, author and time. The page is read by its structure, never by the
// words of its interface, which follow the user's language.
(() => {
  const POST_PATH = /^\/(p|reel|reels|tv)\/([^/]+)/;
  // Paths of one segment that are places of the site, not people.
  const SITE_PLACES = new Set([
    'explore',
    'accounts',
    'direct',
    'reels',
    'stories',
    'about',
    'legal',
    'p',
    'reel',
    'tv',
  ]);
  // Declared sizes at or under this many pixels are portraits and icons.
  const SMALL = 150;

  const pathOf = (h, link) => {
    const address = h.absolute(link.getAttribute('href'));
    return address ? new URL(address).pathname : '';
  };

  function isProfileLink(h, link) {
    const parts = pathOf(h, link).split('/').filter(Boolean);
    return parts.length === 1 && !SITE_PLACES.has(parts[0].toLowerCase());
  }

  // Sizes in pixels that the markup gives an image (a share such as 100% is
  // no size).
  function declaredSize(img) {
    const attributes = [img.getAttribute('width'), img.getAttribute('height')].filter((value) =>
      /^\d+$/.test(value || ''),
    );
    const styles = [img.style.width, img.style.height].filter((value) => /^[\d.]+px$/.test(value || ''));
    return [...attributes, ...styles].map((value) => parseFloat(value)).filter((value) => value > 0);
  }

  globalThis[Symbol.for('stowlet.readers')].readers.instagram = (doc, h) => {
    const match = location.pathname.match(POST_PATH);
    if (!match) return null;
    const kind = match[1] === 'p' ? 'p' : 'reel';
    const post = h.first(doc, 'main article', 'article', 'div[role="dialog"]', 'main');
    if (!post) return null;
    const notes = [];
    const header = h.first(post, 'header');
    const caption = h.first(post, 'h1');
    // The caption and the comments share one list, the likes a section.
    const talk = caption?.closest('ul') || null;

    const linksAround = (element) => {
      const links = [];
      for (let link = element.closest('a[href]'); link; link = link.parentElement?.closest('a[href]')) links.push(link);
      return links;
    };
    const isPortrait = (img) =>
      !!header?.contains(img) ||
      !!talk?.contains(img) ||
      !!img.closest('section') ||
      linksAround(img).some((link) => isProfileLink(h, link)) ||
      (declaredSize(img).length > 0 && declaredSize(img).every((size) => size <= SMALL));
    // Thumbnails of the author's other posts link to those posts.
    const showsOtherPost = (element) =>
      linksAround(element).some((link) => {
        const other = pathOf(h, link).match(POST_PATH);
        return other && other[2] !== match[2];
      });

    const authorLink = h.all(header, 'a[href^="/"]').find((a) => h.textOf(a) && isProfileLink(h, a));
    const handle = authorLink ? pathOf(h, authorLink).split('/').filter(Boolean)[0] : undefined;
    const avatar = h.all(header, 'img')[0];

    const media = [];
    const seen = new Set();
    let inSlides = false;
    for (const element of h.all(post, 'img, video')) {
      if (showsOtherPost(element)) continue;
      if (element.tagName === 'VIDEO') {
        const file = h.videoFile(element);
        if (file) {
          if (!seen.has(file)) media.push({ url: file, kind: 'video', role: 'original' });
          seen.add(file);
          continue;
        }
        const poster = h.absolute(element.getAttribute('poster'));
        if (poster && !seen.has(poster)) media.push({ url: poster, kind: 'image', role: 'preview' });
        if (poster) seen.add(poster);
        notes.push('The video streams in pieces and could not be saved; its still picture was kept.');
        continue;
      }
      if (isPortrait(element)) continue;
      const url = h.largestImage(element);
      if (!url || seen.has(url)) continue;
      seen.add(url);
      media.push({ url, kind: 'image', role: 'original' });
      if (element.closest('li')) inSlides = true;
    }
    // A carousel shows its pictures as the items of a list, and loads them
    // as the user turns to them.
    if (inSlides) notes.push('Only the pictures the page had loaded were read; the post may hold more.');
    if (media.length === 0) notes.push("The post's pictures could not be found.");
    if (!handle) notes.push("The post's author could not be read.");

    const text = h.textOf(caption) || h.meta(doc, 'og:description', 'description');
    const time = h.first(post, 'a[href*="/p/"] time', 'a[href*="/reel/"] time', 'time[datetime]');
    return {
      reader: 'instagram',
      url: new URL(`/${kind}/${match[2]}/`, location.origin).href,
      title: handle ? `${handle} on Instagram` : (doc.title || '').trim(),
      text,
      author: handle,
      handle,
      avatarURL: h.absolute(avatar?.getAttribute('src')),
      publishedAt: h.timeOf(time),
      media,
      notes: [...new Set(notes)],
      incomplete: notes.length > 0,
    };
  };
})();
