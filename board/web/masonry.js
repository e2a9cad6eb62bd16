// The board's masonry, by the same rules as the library's MasonryGeometry:
// as many columns as fit at the target width with the gaps between them,
// widened to fill the width exactly; each card goes to the column whose
// next free y is smallest, the leftmost of equals. Computed here because
// only the browser knows the viewport and the cards' rendered heights.

export class Masonry {
  constructor(viewportWidth, { targetWidth = 240, inset = 16, gap = 12 } = {}) {
    const available = viewportWidth - 2 * inset;
    let count = Math.trunc((available + gap) / (Math.max(targetWidth, 1) + gap));
    if (!(count >= 2)) count = 1;
    this.columnCount = count;
    this.columnWidth = Math.max((available - (count - 1) * gap) / count, 1);
    this.inset = inset;
    this.gap = gap;
    this.nextY = new Array(count).fill(inset);
  }

  // The frame of the next card of height `height`.
  place(height) {
    let column = 0;
    for (let i = 1; i < this.columnCount; i += 1) {
      if (this.nextY[i] < this.nextY[column]) column = i;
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

  get height() {
    return Math.max(...this.nextY);
  }
}
