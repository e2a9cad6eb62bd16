// Text helpers shared by the payload builder: user-perceived characters
// (extended grapheme clusters, as the host counts them) and clean strings.

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

// Lone surrogates cannot travel as UTF-8; the host would refuse the JSON.
export function wellFormed(text) {
  return typeof text.toWellFormed === 'function' ? text.toWellFormed() : text.replace(
    /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

// A trimmed, well-formed string, or undefined for anything else or nothing.
export function cleanText(value) {
  if (typeof value !== 'string') return undefined;
  const text = wellFormed(value).trim();
  return text === '' ? undefined : text;
}

export function graphemeCount(text) {
  let count = 0;
  for (const _ of segmenter.segment(text)) count += 1;
  return count;
}

// True when `text` has more than `limit` user-perceived characters. A string
// of at most `limit` UTF-16 units never has, which spares most texts the walk.
export function exceeds(text, limit) {
  if (text.length <= limit) return false;
  let count = 0;
  for (const _ of segmenter.segment(text)) {
    count += 1;
    if (count > limit) return true;
  }
  return false;
}

// The first `limit` user-perceived characters of `text`, the last of them an
// ellipsis when anything was cut; `text` itself when it fits.
export function truncated(text, limit) {
  if (!exceeds(text, limit)) return text;
  if (limit <= 0) return '';
  let end = 0;
  let count = 0;
  for (const { index } of segmenter.segment(text)) {
    if (count === limit - 1) {
      end = index;
      break;
    }
    count += 1;
  }
  return `${text.slice(0, end).trimEnd()}…`;
}

export function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}
