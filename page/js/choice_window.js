// The arithmetic of a long list of choices that builds only the rows in sight: which rows a
// scroll position shows, and where a key moves the choice.

// Rows built beyond each edge of the visible area, so that a scroll never shows a gap.
const CHOICE_ROWS_BEYOND_SIGHT = 4;

// The rows [from, to) to build of a list of `count` rows, each `rowHeight` pixels tall, scrolled
// to `scrollTop` in a box `viewHeight` pixels tall.
function choiceRowsInSight(scrollTop, viewHeight, rowHeight, count) {
  const top = Math.max(0, scrollTop);
  const first = Math.floor(top / rowHeight) - CHOICE_ROWS_BEYOND_SIGHT;
  const last = Math.ceil((top + viewHeight) / rowHeight) + CHOICE_ROWS_BEYOND_SIGHT;
  return { from: Math.min(count, Math.max(0, first)), to: Math.min(count, Math.max(0, last)) };
}

// The row chosen after `key` in a list of `count` rows whose chosen row is `index` and which shows
// `rowsInSight` rows at a time; undefined for a key that does not move the choice.
function choiceAfterKey(key, index, count, rowsInSight) {
  if (count === 0) return undefined;
  const page = Math.max(1, rowsInSight - 1);
  const moves = {
    ArrowDown: index + 1,
    ArrowUp: index - 1,
    PageDown: index + page,
    PageUp: index - page,
    Home: 0,
    End: count - 1,
  };
  if (!Object.hasOwn(moves, key)) return undefined;
  return Math.min(count - 1, Math.max(0, moves[key]));
}
