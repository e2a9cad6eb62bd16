// Clicking cards, by the library's click-selection rules: a plain click
// selects only the card; the range modifier (Shift) selects from the anchor
// to the card; the additive modifier (Ctrl or Cmd) toggles the card, or adds
// the range when both are held. Selections of cards no longer shown drop out.

export function clicking(id, ids, selected, anchor, extendingRange, additive) {
  const shown = new Set(ids);
  const current = new Set([...selected].filter((each) => shown.has(each)));
  const position = ids.indexOf(id);
  if (position < 0) return current;
  const anchorPosition = anchor === null || anchor === undefined ? -1 : ids.indexOf(anchor);
  if (extendingRange && anchorPosition >= 0) {
    const [from, to] = position < anchorPosition ? [position, anchorPosition] : [anchorPosition, position];
    const range = ids.slice(from, to + 1);
    return additive ? new Set([...current, ...range]) : new Set(range);
  }
  if (additive) {
    if (current.has(id)) current.delete(id);
    else current.add(id);
    return current;
  }
  return new Set([id]);
}
