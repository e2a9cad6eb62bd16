// What an item's pictures hold, in its view: the text read from each
// picture, video poster and document page (and kept from items merged into
// it), their dominant colours, and the items holding the same picture, which
// can be opened or merged into this one. Filled in once the server answers,
// so the view opens without waiting for it.

import { api } from './api.js';
import { h } from './dom.js';

function textBlock(entry) {
  return h(
    'div',
    { class: 'picture-text', dataset: { source: entry.source } },
    h('div', { class: 'muted picture-text-label', text: entry.label }),
    h('p', { class: 'picture-text-body', text: entry.text }),
  );
}

function swatches(colours) {
  return h(
    'div',
    { class: 'picture-colours' },
    colours.map((colour) => {
      const swatch = h('span', {
        class: 'picture-swatch',
        title: `${colour.name} ${colour.hex}, ${Math.round(colour.share * 100)}%`,
      });
      // Through the style object: the page's policy refuses style attributes.
      swatch.style.backgroundColor = colour.hex;
      return swatch;
    }),
  );
}

function similarList(detail, similar, ctx) {
  const merge = async () => {
    const ids = similar.map((card) => card.id);
    try {
      const result = await api.merge(detail.id, ids);
      ctx.removed(result.trashed);
      ctx.toast(`Merged ${result.trashed.length + 1} items into this one; the others are in the trash.`);
      ctx.open(detail.id);
    } catch (error) {
      ctx.toast(error.message, true);
    }
  };
  return h(
    'div',
    { class: 'similar' },
    h(
      'ul',
      { class: 'similar-items' },
      similar.map((card) =>
        h(
          'li',
          {},
          h(
            'button',
            {
              type: 'button',
              class: 'similar-item',
              title: card.title || card.sourceLabel,
              onclick: () => ctx.open(card.id),
            },
            card.thumbnail ? h('img', { src: card.thumbnail.url, alt: card.title || '' }) : null,
            h('span', { text: card.title || card.sourceLabel }),
          ),
        ),
      ),
    ),
    h(
      'button',
      { type: 'button', class: 'button similar-merge', onclick: merge },
      similar.length === 1 ? 'Merge it into this item' : `Merge these ${similar.length} into this item`,
    ),
  );
}

// An empty section that fills itself; stays empty for an item whose pictures
// hold nothing to show.
export function picturesSection(detail, ctx) {
  const section = h('div', { class: 'view-pictures' });
  api
    .pictures(detail.id)
    .then((pictures) => {
      const parts = [];
      if (pictures.texts.length) {
        parts.push(
          h('section', { class: 'view-section' }, h('h3', { text: 'Text in pictures' }), pictures.texts.map(textBlock)),
        );
      }
      if (pictures.colours.length) {
        parts.push(h('section', { class: 'view-section' }, h('h3', { text: 'Colours' }), swatches(pictures.colours)));
      }
      if (pictures.similar.length) {
        parts.push(
          h(
            'section',
            { class: 'view-section' },
            h('h3', { text: 'Similar' }),
            similarList(detail, pictures.similar, ctx),
          ),
        );
      }
      section.replaceChildren(...parts);
    })
    .catch(() => {});
  return section;
}
