// Search in a static board: the export's word index, folded and split the
// way the library's search folds and splits (case and accents removed, words
// of letters and digits), answers which items hold every word of a query,
// the last word of each term as a prefix. The index comes in parts of whole
// words in word order; only the parts a word can lie in are loaded.

// The tokens of `text` as the index holds them.
export function foldedTokens(text) {
  const folded = text
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase();
  return folded.match(/[\p{L}\p{N}\p{Co}]+/gu) ?? [];
}

// The item numbers of one word's postings: base-36 differences.
export function decodePostings(text) {
  const numbers = [];
  let previous = 0;
  for (const digits of text.split(',')) {
    previous += parseInt(digits, 36);
    numbers.push(previous);
  }
  return numbers;
}

// The first place in the sorted `words` not before `word`.
function lowerBound(words, word) {
  let low = 0;
  let high = words.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (words[middle] < word) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The parts that can hold words beginning with `prefix`: the last one that
// starts at or before it, and those after it that start with it.
function partsFor(firstWords, prefix) {
  let first = lowerBound(firstWords, prefix);
  if (first === firstWords.length || firstWords[first] !== prefix) first -= 1;
  first = Math.max(first, 0);
  const parts = [];
  for (let index = first; index < firstWords.length; index += 1) {
    if (index > first && !firstWords[index].startsWith(prefix)) break;
    parts.push(index);
  }
  return parts;
}

// The numbers of the items holding `token` (whole, or as a word's start).
async function itemsOf(token, asPrefix, firstWords, loadPart) {
  const found = new Set();
  const parts = await Promise.all(partsFor(firstWords, token).map((index) => loadPart(index)));
  for (const part of parts) {
    for (let index = lowerBound(part.words, token); index < part.words.length; index += 1) {
      const word = part.words[index];
      if (asPrefix ? !word.startsWith(token) : word !== token) break;
      for (const number of decodePostings(part.postings[index])) found.add(number);
    }
  }
  return found;
}

function intersect(a, b) {
  const [small, large] = a.size <= b.size ? [a, b] : [b, a];
  return new Set([...small].filter((each) => large.has(each)));
}

// The numbers of the items that match every term of `query`; a term's
// tokens must all be there, its last one as a prefix. Nothing matches a
// query without a word in it.
export async function matchingItems(query, firstWords, loadPart) {
  const terms = query.split(/\s+/).filter(Boolean);
  let result = null;
  for (const term of terms) {
    const tokens = foldedTokens(term);
    if (!tokens.length) return new Set();
    for (let index = 0; index < tokens.length; index += 1) {
      const items = await itemsOf(tokens[index], index === tokens.length - 1, firstWords, loadPart);
      result = result === null ? items : intersect(result, items);
      if (!result.size) return result;
    }
  }
  return result ?? new Set();
}
