// The long list of choices, in the page's own logic: which rows a scroll position builds, and
// where each key moves the choice, at the list's edges included.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const ROW = 34;
const VIEW = 5 * ROW;
const BEYOND = page.run('CHOICE_ROWS_BEYOND_SIGHT');

test('the rows built are those in sight and a few beyond each edge, never past the list', () => {
  const cases = [
    // [scrollTop, viewHeight, count, from, to]
    [0, VIEW, 10000, 0, 5 + BEYOND],
    [ROW * 100, VIEW, 10000, 100 - BEYOND, 105 + BEYOND],
    [ROW * 100 + ROW / 2, VIEW, 10000, 100 - BEYOND, 106 + BEYOND], // a row cut at each edge
    [ROW * 9995, VIEW, 10000, 9995 - BEYOND, 10000],
    [ROW * 20000, VIEW, 10000, 10000, 10000], // scrolled past a list that has since shrunk
    [-50, VIEW, 10000, 0, 5 + BEYOND], // an elastic overscroll above the top
    [0, VIEW, 3, 0, 3],
    [0, VIEW, 0, 0, 0],
  ];
  for (const [scrollTop, viewHeight, count, from, to] of cases) {
    assert.deepEqual(page.call('choiceRowsInSight', scrollTop, viewHeight, ROW, count), { from, to },
      `scrolled to ${scrollTop} of ${count} rows`);
  }
});

test('each key moves the choice within the list, and other keys leave it to the page', () => {
  const cases = [
    // [key, index, count, rows in sight, chosen after]
    ['ArrowDown', 0, 10, 5, 1],
    ['ArrowDown', 9, 10, 5, 9],
    ['ArrowUp', 4, 10, 5, 3],
    ['ArrowUp', 0, 10, 5, 0],
    ['PageDown', 0, 10, 5, 4], // a page keeps the last row of the one before in sight
    ['PageDown', 8, 10, 5, 9],
    ['PageUp', 7, 10, 5, 3],
    ['PageUp', 2, 10, 5, 0],
    ['PageDown', 0, 10, 1, 1], // a list showing one row still moves by one
    ['Home', 7, 10, 5, 0],
    ['End', 2, 10000, 5, 9999],
    ['ArrowDown', 0, 0, 5, undefined],
    ['Enter', 3, 10, 5, undefined],
    ['Tab', 3, 10, 5, undefined],
    ['toString', 3, 10, 5, undefined],
  ];
  for (const [key, index, count, rowsInSight, after] of cases) {
    assert.equal(page.call('choiceAfterKey', key, index, count, rowsInSight), after, `${key} from ${index} of ${count}`);
  }
});
