// The board's masonry, by the same rules as the library's MasonryGeometry:
// as many columns as fit at the target width with the gaps between them,
// widened to fill the width exactly; each card goes to the column whose
// next free y is smallest, the leftmost of equals. Computed here because
// only the browser knows the viewport and the cards' rendered heights.
// tests/presentation/BoardRulesAgreementTest.cpp holds the two to the same
// answers.

// The most columns there can be, as in the library, where the count is an int.
const MOST_COLUMNS = 2147483647;

export class Masonry {
  constructor(viewportWidth, { targetWidth = 240, inset = 16, gap = 12 } = {}) {
    const available = viewportWidth - 2 * inset;
    const fitting = Math.trunc((available + gap) / (Math.max(targetWidth, 1) + gap));
    // A quotient that is not finite (non-finite lengths, or a negative gap
    // cancelling the target) means one column.
    const count = !Number.isFinite(fitting) || fitting < 2 ? 1 : Math.min(fitting, MOST_COLUMNS);
    this.columnCount = count;
    const width = (available - (count - 1) * gap) / count;
    this.columnWidth = width >= 1 ? width : 1;
    this.inset = inset;
    this.gap = gap;
    // The next free y of the columns used so far. Columns are taken left to
    // right while they are all at `inset`, so those used are always the
    // first ones, and no more than there are cards.
    this.nextY = [];
  }

  // The frame of the next card of height `height`.
  place(height) {
    let column = 0;
    for (let i = 1; i < this.nextY.length; i += 1) {
      if (this.nextY[i] < this.nextY[column]) column = i;
    }
    const unused = this.nextY.length;
    if (unused < this.columnCount && (unused === 0 || this.inset < this.nextY[column])) {
      column = unused;
      this.nextY.push(this.inset);
    }
    const frame = {
      x: column * (this.columnWidth + this.gap) + this.inset,
      y: this.nextY[column],
      width: this.columnWidth,
      height: Math.max(height, 1),
      column,
    };
    this.nextY[column] = frame.y + frame.height + this.gap;
    return frame;
  }

  // The bottom of the tallest column; an unused column ends at `inset`.
  get height() {
    return Math.max(...this.nextY, ...(this.nextY.length < this.columnCount ? [this.inset] : []));
  }
}
