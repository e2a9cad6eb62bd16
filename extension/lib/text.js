// Text helpers shared by the payload builder: user-perceived characters
// (extended grapheme clusters, as the host counts them) and clean strings.

const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

// Lone surrogates cannot travel as UTF-8; the host would refuse the JSON.
export function wellFormed(text) {
  return typeof text.toWellFormed === 'function'
    ? text.toWellFormed()
    : text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

// A trimmed, well-formed string, or undefined for anything else or nothing.
export function cleanText(value) {
  if (typeof value !== 'string') return undefined;
  const text = wellFormed(value).trim();
  return text === '' ? undefined : text;
}

// Start offsets of the user-perceived characters of `text`, walking at most
// `limit` of them. The segmenter is asked about short windows, each starting
// at a known boundary: on long strings its cost grows faster than their
// length, which would stall a capture of a long selection.
function boundaries(text, limit = Infinity) {
  const starts = [];
  let position = 0;
  let window = 512;
  while (position < text.length && starts.length < limit) {
    let end = Math.min(text.length, position + window);
    // A window never ends between the halves of a surrogate pair.
    if (end < text.length && /[\uD800-\uDBFF]/.test(text[end - 1])) end += 1;
    const found = [];
    for (const { index } of segmenter.segment(text.slice(position, end))) found.push(position + index);
    let next = text.length;
    if (end < text.length) {
      // One character fills the window: look further.
      if (found.length < 2) {
        window *= 2;
        continue;
      }
      // The last character may go on past the window; start again there.
      next = found.pop();
    }
    for (const start of found) {
      if (starts.length === limit) break;
      starts.push(start);
    }
    position = next;
    window = 512;
  }
  return starts;
}

export function graphemeCount(text) {
  return boundaries(text).length;
}

// True when `text` has more than `limit` user-perceived characters. A string
// of at most `limit` UTF-16 units never has, which spares most texts the walk.
export function exceeds(text, limit) {
  if (text.length <= limit) return false;
  return boundaries(text, limit + 1).length > limit;
}

// The first `limit` user-perceived characters of `text`, the last of them an
// ellipsis when anything was cut; `text` itself when it fits.
export function truncated(text, limit) {
  if (!exceeds(text, limit)) return text;
  if (limit <= 0) return '';
  const starts = boundaries(text, limit);
  return `${text.slice(0, starts[limit - 1]).trimEnd()}…`;
}

// Prefixes of `text` by character count: `prefix(n)` is the first n
// characters followed by an ellipsis, or the whole text when n covers it.
export function prefixes(text) {
  const starts = boundaries(text);
  return {
    count: starts.length,
    prefix: (count) => (count >= starts.length ? text : `${text.slice(0, starts[count]).trimEnd()}…`),
  };
}

export function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}
