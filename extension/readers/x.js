// An X post page: the post whose permalink the address names, its author,
// text, time and media, the post it quotes (with its media), and the
// author's own posts of the thread around it (with theirs). The media of the
// quote and the thread follow the post's own, so that the size limits of a
// capture drop them first.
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

  // The display name and handle of an author line. Its time and the
  // permalink around it are left out; a display name may itself begin with a
  // digit.
  function nameOf(h, root, exclude) {
    const box = own(h, root, '[data-testid="User-Name"]', exclude)[0];
    if (!box) return {};
    const texts = own(h, box, 'span', null)
      .filter((span) => span.children.length === 0 || span.querySelector('img'))
      .filter((span) => !span.closest('time, a[href*="/status/"]') && !span.querySelector('time'))
      .map((span) => h.textOf(span))
      .filter((text) => text && text !== '·');
    const handleText = texts.find((text) => HANDLE.test(text));
    const author = texts.find((text) => !HANDLE.test(text));
    return { author, handle: handleText ? handleText.slice(1) : undefined };
  }

  // Handles a post says it answers ("Replying to @someone"): mentions linked
  // outside its author line and its text.
  function repliesTo(h, article, exclude) {
    return own(h, article, 'a[href^="/"]', exclude)
      .filter(
        (link) =>
          !link.closest('[data-testid="User-Name"], [data-testid="tweetText"], [data-testid="Tweet-User-Avatar"]'),
      )
      .map((link) => h.textOf(link))
      .filter((text) => text && HANDLE.test(text))
      .map((text) => text.slice(1).toLowerCase());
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
      .filter((article, index, list) => list.indexOf(article) === index && !article.parentElement?.closest('article'))
      // A promoted post placed among the replies is no part of the conversation.
      .filter((article) => !article.closest('[data-testid="placementTracking"]'));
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
      if (!post.publishedAt) notes.push("The post's time could not be read.");
    }

    let quotedPost;
    if (quote) {
      const quoteName = nameOf(h, quote, null);
      const quotePath = h
        .all(quote, 'a[href*="/status/"]')
        .map((link) => statusPath(h, link))
        .find(Boolean);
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
      // The quote box is clickable without a link of its own.
      if (!quotePath) notes.push("The quoted post's address could not be read, so it was saved without it.");
      media.push(...mediaIn(h, quote, null, notes));
    }

    // The author's own posts next to the focal post: the run of their posts
    // around it with nobody else's in between, leaving out any that answers
    // someone else. A run above that does not start the conversation answers
    // the post before it, which is someone else's.
    const sameAuthor = (article) => {
      const context = postContext(h, article);
      if (!context.handle || context.handle.toLowerCase() !== handle.toLowerCase()) return null;
      const others = repliesTo(h, article, quoteIn(h, article)).filter((name) => name !== handle.toLowerCase());
      return others.length > 0 ? null : context;
    };
    const at = articles.indexOf(focal);
    let start = at;
    while (start > 0 && sameAuthor(articles[start - 1])) start -= 1;
    let end = at + 1;
    while (end < articles.length && sameAuthor(articles[end])) end += 1;
    const before = start === 0 ? articles.slice(0, at) : [];
    const threadArticles = [...before, ...articles.slice(at + 1, end)];
    const thread = threadArticles.map((article) => sameAuthor(article));
    for (const article of threadArticles) media.push(...mediaIn(h, article, quoteIn(h, article), notes));
    const threadID = before.length > 0 ? thread[0].postID : postID;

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
      notes: [...new Set(notes)],
      incomplete: notes.length > 0,
    };
  };
})();
