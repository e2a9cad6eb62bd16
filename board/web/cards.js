// One card of the board, made from the card JSON: a picture card keeps its
// thumbnail's aspect ratio from the start (no jumps while images load);
// posts, links and files are text cards with author, handle, text and date.

import { formatDate, formatDuration, h, icon } from './dom.js';

const KIND_LABELS = { photo: 'Photo', video: 'Video', text: 'Post', link: 'Link', file: 'File' };
const SERVICES = { x: 'X', instagram: 'Instagram', pinterest: 'Pinterest', dribbble: 'Dribbble' };

function hostOf(address) {
  try {
    return new URL(address).hostname;
  } catch {
    return '';
  }
}

const POST_HOSTS = /(^|\.)(x\.com|twitter\.com|instagram\.com)$/;

// Whether the card is a post: saved from a service, or a page of one saved
// as a link (its author known).
function isPost(card) {
  if (SERVICES[card.source]) return true;
  return Boolean(card.sourceURL && POST_HOSTS.test(hostOf(card.sourceURL)) && (card.author || card.handle));
}

// A post saved without a title is given its address's host as one
// ("x.com"); that names no one, so a post's card speaks of its author.
export function cardTitle(card) {
  if (!card.title || !isPost(card)) return card.title || '';
  const host = card.sourceURL ? hostOf(card.sourceURL) : '';
  if (card.title === host || card.title === host.replace(/^www\./, '')) return '';
  return card.title;
}

// Who a post is from, else the site: the footer's label.
export function cardLabel(card) {
  if (card.source === 'web' && isPost(card)) return card.handle ? `@${card.handle}` : card.author;
  return card.sourceLabel;
}

function authorLine(card) {
  if (!card.author && !card.handle) return null;
  return h(
    'div',
    { class: 'card-author' },
    card.avatar ? h('img', { class: 'avatar', src: card.avatar, alt: '', loading: 'lazy', decoding: 'async' }) : null,
    h('span', { class: 'author-name', text: card.author || card.handle }),
    card.handle && card.author ? h('span', { class: 'author-handle', text: `@${card.handle}` }) : null,
  );
}

function footer(card) {
  const when = card.publishedAt || card.capturedAt;
  return h(
    'div',
    { class: 'card-foot' },
    h('span', { class: 'card-source', text: cardLabel(card) }),
    h('time', { class: 'card-date', text: formatDate(when) }),
  );
}

function picture(card) {
  const thumb = card.thumbnail;
  // Very tall or wide pictures are cropped to keep the board readable.
  const aspect = Math.min(Math.max(thumb.aspect || 1.4, 0.45), 3);
  const image = h('img', {
    src: thumb.url,
    alt: cardTitle(card),
    loading: 'lazy',
    decoding: 'async',
    draggable: 'false',
  });
  const frame = h('div', { class: 'card-picture' }, image);
  // A thumbnail gone from the disk shows a quiet placeholder in its frame,
  // not the browser's broken-image glyph; the frame keeps its shape.
  image.addEventListener('error', () => {
    image.remove();
    frame.classList.add('picture-missing');
    frame.prepend(
      h('span', { class: 'picture-missing-note' }, icon(card.kind === 'video' ? 'play' : 'file', 'icon-large')),
    );
  });
  frame.style.aspectRatio = String(aspect);
  if (card.kind === 'video') {
    frame.append(
      h('span', { class: 'badge badge-video' }, icon('play'), card.duration ? formatDuration(card.duration) : 'Video'),
    );
  }
  if (card.attachmentCount > 1) {
    frame.append(h('span', { class: 'badge badge-count', text: `${card.attachmentCount}` }));
  }
  return frame;
}

export function makeCard(card) {
  const element = h('article', {
    class: `card kind-${card.kind}${card.thumbnail ? ' has-picture' : ''}`,
    tabindex: '-1',
    draggable: 'true',
    dataset: { id: card.id },
    'aria-label': cardTitle(card) || card.author || KIND_LABELS[card.kind] || 'Item',
  });
  const title = cardTitle(card);
  if (card.thumbnail && card.kind !== 'text') {
    element.append(picture(card));
    const caption = h('div', { class: 'card-caption' });
    const author = isPost(card) ? authorLine(card) : null;
    if (author) caption.append(author);
    if (card.kind === 'link') {
      if (!author) {
        caption.append(h('div', { class: 'card-link-host' }, icon('link'), h('span', { text: card.sourceLabel })));
      }
      if (title || !author) caption.append(h('div', { class: 'card-title', text: title || card.sourceLabel }));
      if (card.text) caption.append(h('p', { class: 'card-text card-text-short', text: card.text }));
    } else if (title) {
      caption.append(h('div', { class: 'card-title card-title-quiet', text: title }));
      if (author && card.text) caption.append(h('p', { class: 'card-text card-text-short', text: card.text }));
    } else if (card.text) {
      caption.append(h('p', { class: 'card-text card-text-short', text: card.text }));
    }
    caption.append(footer(card));
    element.append(caption);
  } else {
    const body = h('div', { class: 'card-body' });
    const author = authorLine(card);
    if (author) body.append(author);
    if (card.kind === 'file') {
      body.append(h('div', { class: 'card-file' }, icon('file'), h('span', { text: card.title || card.sourceLabel })));
    } else if (card.kind === 'link') {
      // A post's page names its author above; its host would say no more.
      if (!isPost(card))
        body.append(h('div', { class: 'card-link-host' }, icon('link'), h('span', { text: card.sourceLabel })));
      if (title) body.append(h('div', { class: 'card-title', text: title }));
      if (card.text) body.append(h('p', { class: 'card-text card-text-short', text: card.text }));
    } else {
      const text = card.text || title;
      if (text) body.append(h('p', { class: 'card-text', text }));
    }
    if (card.error && !card.thumbnail) body.append(h('p', { class: 'card-error', text: card.error }));
    body.append(footer(card));
    element.append(body);
  }
  const marks = h('div', { class: 'card-marks' });
  if (card.favourite) marks.append(h('span', { class: 'mark mark-favourite', title: 'Favourite' }, icon('star')));
  if (!card.onBoard && !card.trashed)
    marks.append(h('span', { class: 'mark', title: 'Hidden from the board' }, icon('eyeOff')));
  if (card.partial) marks.append(h('span', { class: 'mark mark-partial', title: 'Incomplete capture', text: '!' }));
  if (marks.childElementCount) element.append(marks);
  element.append(h('span', { class: 'card-check', 'aria-hidden': 'true' }, icon('check')));
  return element;
}
