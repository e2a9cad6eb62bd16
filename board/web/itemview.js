// The item view: the original at full size (picture, video with seeking,
// PDF in the browser's own viewer, link preview or text), and beside it
// everything about the item, with the notes, title, tags and collections
// editable. Also the quick preview that Space opens.

import { api } from './api.js';
import { confirmAction } from './dialogs.js';
import { formatBytes, formatDate, formatDuration, h, icon } from './dom.js';
import { picturesSection } from './pictures.js';
import { snapshotSection } from './snapshots.js';

let current = null; // { overlay, detail, attachment }

// A GIF may be kept as the video file its site plays it as.
function playsAsVideo(attachment) {
  return attachment.kind === 'video' || (attachment.kind === 'gif' && /^video\//.test(attachment.contentType ?? ''));
}

function showsAsPicture(attachment) {
  return (attachment.kind === 'image' || attachment.kind === 'gif') && !playsAsVideo(attachment);
}

// A picture shown whole, that a click (or + and -) shows at its own size,
// scrolled within the media pane.
function zoomable(image) {
  image.addEventListener('click', (event) => {
    event.stopPropagation();
    image.classList.toggle('zoomed');
  });
  return image;
}

export function zoomItem(zoomIn) {
  const image = current?.overlay.querySelector('.view-image');
  if (image) image.classList.toggle('zoomed', zoomIn);
}

// The name a document is known by: its file's, unless the file was stored
// under its role ("original.pdf" from a download), then the item's title.
function documentName(detail, attachment) {
  const name = attachment.filename || '';
  if (name && !/^original(\.[a-z0-9]+)?$/i.test(name)) return name;
  return detail.title || name || 'Document';
}

function mediaFor(detail, attachment) {
  if (!attachment) {
    if (detail.text) return h('div', { class: 'view-textpost' }, h('p', { text: detail.text }));
    return h('div', { class: 'view-empty', text: 'Nothing to show for this item.' });
  }
  const original = attachment.original;
  if (playsAsVideo(attachment) && original && attachment.viewable) {
    return h('video', {
      class: 'view-video',
      src: original,
      controls: true,
      preload: 'metadata',
      poster: attachment.thumbnail,
    });
  }
  if (showsAsPicture(attachment) && original && attachment.viewable) {
    return zoomable(h('img', { class: 'view-image', src: original, alt: detail.title || attachment.filename }));
  }
  if (original && attachment.contentType === 'application/pdf') {
    return h('iframe', { class: 'view-pdf', src: original, title: documentName(detail, attachment) });
  }
  if (attachment.thumbnail) {
    return h('img', { class: 'view-image', src: attachment.thumbnail, alt: detail.title || attachment.filename });
  }
  return h(
    'div',
    { class: 'view-empty' },
    icon('file', 'icon-large'),
    h('p', { text: attachment.error || attachment.filename }),
  );
}

function linkPreview(detail) {
  const picture = detail.attachments.find((each) => each.thumbnail);
  return h(
    'div',
    { class: 'view-linkcard' },
    picture ? h('img', { class: 'view-linkcard-picture', src: picture.thumbnail, alt: '' }) : null,
    h(
      'div',
      { class: 'view-linkcard-body' },
      h('div', { class: 'view-linkcard-host' }, icon('link'), h('span', { text: detail.sourceLabel })),
      h('h3', { text: detail.title || detail.sourceURL || '' }),
      detail.text ? h('p', { text: detail.text }) : null,
      detail.sourceURL
        ? h(
            'a',
            { class: 'button', href: detail.sourceURL, target: '_blank', rel: 'noopener noreferrer' },
            icon('external'),
            'Open page',
          )
        : null,
    ),
  );
}

function fact(label, value) {
  if (value === undefined || value === null || value === '') return null;
  return h('div', { class: 'fact' }, h('dt', { text: label }), h('dd', {}, value));
}

function attachmentRow(detail, attachment, select) {
  const size = [
    attachment.width && attachment.height ? `${attachment.width} × ${attachment.height}` : '',
    attachment.duration ? formatDuration(attachment.duration) : '',
    attachment.byteCount ? formatBytes(attachment.byteCount) : '',
  ]
    .filter(Boolean)
    .join(' · ');
  return h(
    'li',
    { class: 'attachment' },
    h(
      'button',
      { type: 'button', class: 'attachment-thumb', title: 'Show', onclick: () => select(attachment) },
      attachment.thumbnail ? h('img', { src: attachment.thumbnail, alt: '' }) : icon('file'),
    ),
    h(
      'div',
      { class: 'attachment-info' },
      h('div', { class: 'attachment-name', text: attachment.filename || attachment.kind }),
      h('div', { class: 'attachment-meta', text: [attachment.kind, size].filter(Boolean).join(' · ') }),
      attachment.error ? h('div', { class: 'attachment-error', text: attachment.error }) : null,
    ),
    attachment.original
      ? h(
          'a',
          { class: 'icon-button', href: attachment.original, download: attachment.filename || '', title: 'Download' },
          icon('export'),
        )
      : null,
  );
}

function tagEditor(detail, save) {
  const tags = [...detail.tags];
  const list = h('div', { class: 'tags' });
  const input = h('input', { class: 'tag-input', type: 'text', placeholder: 'Add a tag', 'aria-label': 'Add a tag' });
  const render = () => {
    list.replaceChildren(
      ...tags.map((tag, index) =>
        h(
          'span',
          { class: 'tag' },
          tag,
          h(
            'button',
            {
              type: 'button',
              class: 'tag-remove',
              title: `Remove ${tag}`,
              'aria-label': `Remove ${tag}`,
              onclick: () => {
                tags.splice(index, 1);
                render();
                save(tags);
              },
            },
            '×',
          ),
        ),
      ),
      input,
    );
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ',') {
      event.preventDefault();
      const value = input.value.trim();
      if (!value) return;
      if (!tags.some((tag) => tag.toLowerCase() === value.toLowerCase())) tags.push(value);
      input.value = '';
      render();
      save(tags);
      input.focus();
    } else if (event.key === 'Backspace' && !input.value && tags.length) {
      tags.pop();
      render();
      save(tags);
      input.focus();
    }
  });
  render();
  return list;
}

function collectionPicker(detail, ctx) {
  const inside = new Set(detail.collections);
  const box = h('div', { class: 'collection-picks' });
  const collections = ctx.collections();
  if (!collections.length) box.append(h('p', { class: 'muted', text: 'No collections yet.' }));
  for (const collection of collections) {
    const checkbox = h('input', { type: 'checkbox', checked: inside.has(collection.id) });
    checkbox.addEventListener('change', async () => {
      try {
        const result = await api.act(checkbox.checked ? 'add' : 'remove', [detail.id], { collection: collection.id });
        ctx.changed(result.items);
      } catch (error) {
        checkbox.checked = !checkbox.checked;
        ctx.toast(error.message, true);
      }
    });
    box.append(h('label', { class: 'collection-pick' }, checkbox, h('span', { text: collection.name })));
  }
  return box;
}

function postBlock(label, post) {
  return h(
    'div',
    { class: 'post-block' },
    h('div', { class: 'post-block-label', text: label }),
    post.author || post.handle
      ? h('div', {
          class: 'post-block-author',
          text: [post.author, post.handle ? `@${post.handle}` : ''].filter(Boolean).join(' '),
        })
      : null,
    post.text ? h('p', { text: post.text }) : null,
  );
}

function render(detail, ctx, attachment) {
  const overlay = current.overlay;
  const select = (chosen) => render(detail, ctx, chosen);
  const saveField = async (fields) => {
    try {
      const updated = await api.update(detail.id, fields);
      Object.assign(detail, updated);
      ctx.changed([updated]);
      ctx.toast('Saved.');
    } catch (error) {
      ctx.toast(error.message, true);
    }
  };
  const act = async (action) => {
    try {
      const result = await api.act(action, [detail.id]);
      ctx.changed(result.items);
      const fresh = await api.item(detail.id);
      current.detail = fresh;
      render(fresh, ctx, current.attachment && fresh.attachments.find((each) => each.id === current.attachment.id));
    } catch (error) {
      ctx.toast(error.message, true);
    }
  };

  const visual =
    detail.kind === 'link' && !detail.attachments.some((each) => each.viewable && each.kind !== 'file')
      ? linkPreview(detail)
      : mediaFor(detail, attachment ?? detail.attachments.find((each) => each.original || each.thumbnail));
  current.attachment = attachment ?? null;

  // A field of as many lines as the title needs: a long title is read whole.
  const title = h('textarea', {
    class: 'view-title',
    rows: '1',
    placeholder: 'Add a title',
    'aria-label': 'Title',
  });
  title.value = detail.title;
  const fit = () => {
    title.style.height = 'auto';
    // Its borders too, where boxes are sized with them.
    title.style.height = `${title.scrollHeight + title.offsetHeight - title.clientHeight}px`;
  };
  title.addEventListener('input', fit);
  requestAnimationFrame(fit);
  // A title is one line of text: Enter ends the edit instead of breaking it.
  title.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      title.blur();
    }
  });
  title.addEventListener('change', () => saveField({ title: title.value.replace(/\s*\n\s*/g, ' ') }));
  const notes = h('textarea', { class: 'view-notes', rows: '4', placeholder: 'Notes', 'aria-label': 'Notes' });
  notes.value = detail.notes;
  notes.addEventListener('change', () => saveField({ notes: notes.value }));

  const buttons = h(
    'div',
    { class: 'view-actions' },
    detail.sourceURL
      ? h(
          'a',
          { class: 'button', href: detail.sourceURL, target: '_blank', rel: 'noopener noreferrer' },
          icon('external'),
          'Open source',
        )
      : null,
    h(
      'button',
      {
        type: 'button',
        class: `button${detail.favourite ? ' button-on' : ''}`,
        onclick: () => act(detail.favourite ? 'unfavourite' : 'favourite'),
      },
      icon('star'),
      detail.favourite ? 'Favourite' : 'Add to favourites',
    ),
    detail.source !== 'local'
      ? h(
          'button',
          {
            type: 'button',
            class: 'button',
            onclick: async () => {
              try {
                await api.retryMedia(detail.id);
                ctx.toast('The media will be fetched again by stowlet process.');
              } catch (error) {
                ctx.toast(error.message, true);
              }
            },
          },
          icon('refresh'),
          'Retry media',
        )
      : null,
    detail.trashed
      ? h('button', { type: 'button', class: 'button', onclick: () => act('restore') }, icon('restore'), 'Restore')
      : h('button', { type: 'button', class: 'button', onclick: () => act('trash') }, icon('trash'), 'Move to trash'),
    detail.trashed
      ? h(
          'button',
          {
            type: 'button',
            class: 'button button-danger',
            onclick: async () => {
              const sure = await confirmAction({
                title: 'Delete for good?',
                text: 'The item and its files will be removed from the library. This cannot be undone.',
                confirm: 'Delete',
                danger: true,
              });
              if (!sure) return;
              try {
                await api.deleteItem(detail.id);
                ctx.removed([detail.id]);
                closeItem();
                ctx.toast('Deleted.');
              } catch (error) {
                ctx.toast(error.message, true);
              }
            },
          },
          'Delete permanently',
        )
      : null,
  );

  const notices = [];
  if (detail.partial || detail.captureNote) {
    notices.push(
      h(
        'div',
        { class: 'notice' },
        h('strong', { text: detail.partial ? 'Incomplete capture' : 'Note' }),
        detail.captureNote ? h('span', { text: detail.captureNote }) : null,
      ),
    );
  }

  const side = h(
    'aside',
    { class: 'view-side' },
    h(
      'div',
      { class: 'view-head' },
      detail.avatar ? h('img', { class: 'avatar avatar-large', src: detail.avatar, alt: '' }) : null,
      h(
        'div',
        {},
        h('div', { class: 'view-author', text: detail.author || detail.sourceLabel }),
        detail.handle ? h('div', { class: 'muted', text: `@${detail.handle}` }) : null,
      ),
      h(
        'button',
        {
          type: 'button',
          class: 'icon-button view-close',
          title: 'Close (Esc)',
          'aria-label': 'Close',
          onclick: closeItem,
        },
        icon('close'),
      ),
    ),
    title,
    notices,
    detail.text && !(detail.kind === 'text' && !attachment && !detail.attachments.length)
      ? h('p', { class: 'view-text', text: detail.text })
      : null,
    detail.quoted ? postBlock('Quoted post', detail.quoted) : null,
    detail.thread.length ? detail.thread.map((post, index) => postBlock(`Thread, part ${index + 2}`, post)) : null,
    buttons,
    snapshotSection(
      detail,
      (node) => overlay.querySelector('.view-media')?.replaceChildren(node),
      detail.kind === 'link' && !attachment,
    ),
    h(
      'dl',
      { class: 'facts' },
      fact(
        'Source',
        detail.sourceURL
          ? h('a', { href: detail.sourceURL, target: '_blank', rel: 'noopener noreferrer', text: detail.sourceURL })
          : detail.sourceLabel,
      ),
      fact('Published', detail.publishedAt ? formatDate(detail.publishedAt, true) : null),
      fact('Saved', formatDate(detail.capturedAt, true)),
      fact('In trash since', detail.trashedAt ? formatDate(detail.trashedAt, true) : null),
      fact('Hidden from board', detail.boardHiddenAt ? formatDate(detail.boardHiddenAt, true) : null),
    ),
    h(
      'section',
      { class: 'view-section' },
      h('h3', { text: 'Tags' }),
      tagEditor(detail, (tags) => saveField({ tags })),
    ),
    h('section', { class: 'view-section' }, h('h3', { text: 'Notes' }), notes),
    picturesSection(detail, { ...ctx, open: (id) => openItem(id, ctx) }),
    h('section', { class: 'view-section' }, h('h3', { text: 'Collections' }), collectionPicker(detail, ctx)),
    detail.attachments.length
      ? h(
          'section',
          { class: 'view-section' },
          h('h3', { text: 'Attachments' }),
          h(
            'ul',
            { class: 'attachments' },
            detail.attachments.map((each) => attachmentRow(detail, each, select)),
          ),
        )
      : null,
  );

  overlay.replaceChildren(h('div', { class: 'view-media' }, visual), side);
}

// The item before (-1) or after (+1) the open one in the board's order,
// opened in its place.
export function stepItem(step) {
  if (!current || current.preview || !current.detail || !current.ctx?.neighbour) return;
  const next = current.ctx.neighbour(current.detail.id, step);
  if (next) openItem(next, current.ctx);
}

export async function openItem(id, ctx) {
  const returnFocus = current?.returnFocus;
  closeItem();
  const overlay = h('div', { class: 'overlay view', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Item' });
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay || event.target.classList.contains('view-media')) closeItem();
  });
  current = { overlay, detail: null, attachment: null, returnFocus: returnFocus ?? document.activeElement, ctx };
  document.body.append(overlay);
  document.body.classList.add('has-overlay');
  try {
    const detail = await api.item(id);
    if (!current || current.overlay !== overlay) return;
    current.detail = detail;
    render(detail, ctx, null);
    overlay.querySelector('.view-close')?.focus();
  } catch (error) {
    closeItem();
    ctx.toast(error.message, true);
  }
}

export function previewItem(card) {
  closeItem();
  const overlay = h('div', { class: 'overlay preview', role: 'dialog', 'aria-label': 'Preview' });
  overlay.addEventListener('click', closeItem);
  let content;
  if (card.thumbnail) {
    content = h('img', { class: 'preview-image', src: card.thumbnail.url, alt: card.title || '' });
    // The original, when it is a picture the browser shows, replaces the thumbnail once loaded.
    api
      .item(card.id)
      .then((detail) => {
        const original = detail.attachments.find((each) => each.viewable && showsAsPicture(each));
        if (original && current && current.overlay === overlay) content.src = original.original;
      })
      .catch(() => {});
  } else {
    content = h(
      'div',
      { class: 'preview-text' },
      card.author ? h('div', { class: 'view-author', text: card.author }) : null,
      h('h3', { text: card.title }),
      h('p', { text: card.text }),
    );
  }
  overlay.append(content);
  current = { overlay, detail: null, attachment: null, returnFocus: document.activeElement, preview: true };
  document.body.append(overlay);
  document.body.classList.add('has-overlay');
}

export function isOpen() {
  return current !== null;
}

export function isPreview() {
  return current !== null && current.preview === true;
}

export function closeItem() {
  if (!current) return;
  const { overlay, returnFocus } = current;
  // A field being edited saves on blur, so closing never loses what was typed.
  if (overlay.contains(document.activeElement)) document.activeElement.blur();
  current = null;
  overlay.querySelectorAll('video').forEach((video) => video.pause());
  overlay.remove();
  document.body.classList.remove('has-overlay');
  if (returnFocus && returnFocus.isConnected) returnFocus.focus({ preventScroll: true });
}
