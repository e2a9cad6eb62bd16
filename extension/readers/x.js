// An X post page: the post whose permalink the address names, its author,
// text, time and media, the post it quotes, and the author's other posts of
// the thread shown around it.
(() => {
  const HANDLE = /^@([A-Za-z0-9_]{1,15})$/;

  // Elements under `root` that are not inside `exclude` (a quoted post).
  const own = (h, root, selector, exclude) =>
    h.all(root, selector).filter((element) => !exclude || !exclude.contains(element));

  function permalinkOf(h, root, exclude) {
    for (const time of own(h, root, 'time', exclude)) {
      const link = time.closest('a[href*="/status/"]');
      if (link) return { link, time };
    }
    return null;
  }

  function statusPath(h, link) {
    const url = new URL(h.absolute(link.getAttribute('href')));
    const match = url.pathname.match(/^\/([^/]+)\/status\/(\d{1,30})/);
    return match ? { handle: match[1], postID: match[2] } : null;
  }

  function nameOf(h, root, exclude) {
    const box = own(h, root, '[data-testid="User-Name"]', exclude)[0];
    if (!box) return {};
    const texts = own(h, box, 'span', null)
      .filter((span) => span.children.length === 0 || span.querySelector('img'))
      .map((span) => h.textOf(span))
      .filter((text) => text && text !== '·');
    const handleText = texts.find((text) => HANDLE.test(text));
    const author = texts.find((text) => !HANDLE.test(text) && !/^\d/.test(text));
    return { author, handle: handleText ? handleText.slice(1) : undefined };
  }

  function quoteIn(h, article) {
    // A quoted post sits in a clickable box with its own author line.
    return h.all(article, '[role="link"]').find((box) => box.querySelector('[data-testid="User-Name"]')) || null;
  }

  function mediaIn(h, root, exclude, notes) {
    const media = [];
    for (const img of own(h, root, '[data-testid="tweetPhoto"] img', exclude)) {
      const url = h.absolute(img.getAttribute('src'));
      if (url) media.push({ url, kind: 'image', role: 'original' });
    }
    for (const video of own(h, root, 'video', exclude)) {
      const file = h.videoFile(video);
      if (file) {
        media.push({ url: file, kind: /\/tweet_video\//.test(file) ? 'gif' : 'video', role: 'original' });
        continue;
      }
      const poster = h.absolute(video.getAttribute('poster'));
      if (poster) media.push({ url: poster, kind: 'image', role: 'preview' });
      notes.push('The video streams in pieces and could not be saved; its still picture was kept.');
    }
    return media;
  }

  function postContext(h, article) {
    const permalink = permalinkOf(h, article, quoteIn(h, article));
    const quote = quoteIn(h, article);
    const path = permalink && statusPath(h, permalink.link);
    const name = nameOf(h, article, quote);
    const context = {
      postID: path?.postID,
      author: name.author,
      handle: name.handle || path?.handle,
      avatarURL: h.absolute(h.first(article, '[data-testid="Tweet-User-Avatar"] img')?.getAttribute('src')),
      text: h.textOf(own(h, article, '[data-testid="tweetText"]', quote)[0]),
      publishedAt: h.timeOf(permalink?.time),
    };
    if (path) context.url = `https://x.com/${path.handle}/status/${path.postID}`;
    return context;
  }

  globalThis[Symbol.for('stowlet.readers')].readers.x = (doc, h) => {
    const wanted = location.pathname.match(/\/status\/(\d{1,30})/)?.[1];
    const articles = h
      .all(doc, 'article[data-testid="tweet"], article[role="article"]')
      .filter((article, index, list) => list.indexOf(article) === index && !article.parentElement?.closest('article'));
    if (articles.length === 0) return null;

    const idOf = (article) => {
      const permalink = permalinkOf(h, article, quoteIn(h, article));
      return permalink ? statusPath(h, permalink.link)?.postID : undefined;
    };
    // The focal post often shows its time without a link of its own.
    const focal = articles.find((article) => idOf(article) === wanted) || articles.find((article) => !idOf(article));
    if (!focal) return null;

    const notes = [];
    const quote = quoteIn(h, focal);
    const post = postContext(h, focal);
    const postID = idOf(focal) || wanted;
    if (!postID) return null;
    const handle = post.handle || location.pathname.split('/')[1];
    if (!post.author) {
      notes.push("The author's name could not be read.");
    }
    const media = mediaIn(h, focal, quote, notes);
    if (!post.text && media.length === 0) notes.push('Neither text nor media of the post could be read.');
    if (!post.publishedAt) {
      const time = own(h, focal, 'time', quote)[0];
      post.publishedAt = h.timeOf(time);
    }

    let quotedPost;
    if (quote) {
      const quoteName = nameOf(h, quote, null);
      const quoteLink = h.first(quote, 'a[href*="/status/"]');
      const quotePath = quoteLink && statusPath(h, quoteLink);
      quotedPost = {
        postID: quotePath?.postID,
        author: quoteName.author,
        handle: quoteName.handle || quotePath?.handle,
        avatarURL: h.absolute(
          h.first(quote, '[data-testid="Tweet-User-Avatar"] img, img[src*="/profile_images/"]')?.getAttribute('src'),
        ),
        text: h.textOf(h.first(quote, '[data-testid="tweetText"]')),
        publishedAt: h.timeOf(quote.querySelector('time')),
        url: quotePath ? `https://x.com/${quotePath.handle}/status/${quotePath.postID}` : undefined,
      };
    }

    // The author's own posts shown with the focal post, in page order.
    const thread = [];
    let threadID;
    for (const article of articles) {
      const context = article === focal ? null : postContext(h, article);
      if (article === focal) {
        threadID ??= postID;
        continue;
      }
      if (!context.handle || context.handle.toLowerCase() !== handle.toLowerCase()) continue;
      threadID ??= context.postID;
      thread.push(context);
    }

    return {
      reader: 'x',
      url: `https://x.com/${handle}/status/${postID}`,
      title: post.author ? `${post.author} on X` : document.title,
      text: post.text,
      author: post.author,
      handle,
      avatarURL: post.avatarURL,
      publishedAt: post.publishedAt,
      media,
      quotedPost,
      thread,
      threadID: thread.length > 0 ? threadID : undefined,
      notes,
      incomplete: notes.length > 0,
    };
  };
})();
