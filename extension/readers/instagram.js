// An Instagram post or reel: its pictures (the ones the page has loaded),
// caption, author and time.
(() => {
  globalThis[Symbol.for('stowlet.readers')].readers.instagram = (doc, h) => {
    const match = location.pathname.match(/\/(p|reel|reels|tv)\/([^/]+)/);
    if (!match) return null;
    const kind = match[1] === 'p' ? 'p' : 'reel';
    const post = h.first(doc, 'main article', 'article', 'div[role="dialog"]', 'main');
    if (!post) return null;
    const notes = [];
    const header = h.first(post, 'header');
    const isPortrait = (img) => /profile picture/i.test(img.getAttribute('alt') || '') || !!header?.contains(img);

    const authorLink = h.all(header, 'a[href^="/"]').find((a) => h.textOf(a));
    const handle = authorLink ? authorLink.getAttribute('href').split('/').filter(Boolean)[0] : undefined;
    const avatar = h.all(post, 'img').find((img) => isPortrait(img) && (!header || header.contains(img)));

    const media = [];
    const seen = new Set();
    for (const element of h.all(post, 'img, video')) {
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
      if (isPortrait(element) || element.closest('ul ul, [role="button"] header')) continue;
      const url = h.largestImage(element);
      if (url && !seen.has(url)) media.push({ url, kind: 'image', role: 'original' });
      if (url) seen.add(url);
    }
    if (h.first(post, 'button[aria-label="Next"]')) {
      notes.push('Only the pictures the page had loaded were read; the post may hold more.');
    }
    if (media.length === 0) notes.push("The post's pictures could not be found.");

    const caption = h.textOf(h.first(post, 'h1')) || h.meta(doc, 'og:description', 'description');
    const time = h.first(post, 'a[href*="/p/"] time', 'a[href*="/reel/"] time', 'time[datetime]');
    return {
      reader: 'instagram',
      url: new URL(`/${kind}/${match[2]}/`, location.origin).href,
      title: handle ? `${handle} on Instagram` : (doc.title || '').trim(),
      text: caption,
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
