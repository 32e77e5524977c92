// A table body that shows one row per note, in stored order. Rows are built once and rebuilt only
// when what they show changes, and rows below the first screens are built as the reader scrolls
// towards them, a batch at a time: a wallet with thousands of notes costs each redraw only the
// rows that changed, and the layout of the rows built so far.

const NOTE_ROWS_FIRST_BATCH = 100;
const NOTE_ROWS_BATCH = 200;
// How far below the visible area the last built row may come before the next batch is built.
const NOTE_ROWS_LOOKAHEAD = '800px';

class NoteTable {
  // `body`: the table's tbody. `buildRow(note)` makes a note's row; `rowKey(note)` is a text that
  // changes whenever that row would look different; `emptyRow()` is shown when there are no notes.
  constructor(body, { buildRow, rowKey, emptyRow }) {
    this.body = body;
    this.buildRow = buildRow;
    this.rowKey = rowKey;
    this.emptyRow = emptyRow;
    this.notes = [];
    this.rows = [];
    this.keys = [];
    this.showingEmpty = true; // the body holds the page's load text until the first show
    // An empty row at the end while notes remain unbuilt; seeing it builds the next batch.
    this.more = document.createElement('tr');
    this.more.className = 'note-rows-more';
    this.more.setAttribute('aria-hidden', 'true');
    const filler = document.createElement('td');
    filler.colSpan = 5;
    this.more.append(filler);
    this.observer = typeof IntersectionObserver === 'function'
      ? new IntersectionObserver((entries) => {
        if (entries.some((entry) => entry.isIntersecting)) this.buildMore();
      }, { rootMargin: `0px 0px ${NOTE_ROWS_LOOKAHEAD} 0px` })
      : null;
  }

  // Brings the body up to date with `notes`.
  show(notes) {
    this.notes = notes;
    if (notes.length === 0) {
      this.rows = [];
      this.keys = [];
      this.showingEmpty = true;
      this.body.replaceChildren(this.emptyRow());
      this.observer?.disconnect();
      return;
    }
    if (this.showingEmpty) {
      this.body.replaceChildren();
      this.showingEmpty = false;
    }
    // Without an observer nothing would ever build the later batches: every row is built.
    const wanted = this.observer ? Math.max(this.rows.length, NOTE_ROWS_FIRST_BATCH) : notes.length;
    this.update(Math.min(notes.length, wanted));
  }

  buildMore() {
    this.update(Math.min(this.notes.length, this.rows.length + NOTE_ROWS_BATCH));
  }

  // Rows for the first `count` notes: changed ones replaced, missing ones appended, any beyond
  // `count` removed; then the marker row, if notes remain unbuilt.
  update(count) {
    for (let i = 0; i < Math.min(count, this.rows.length); i += 1) {
      const key = this.rowKey(this.notes[i]);
      if (key === this.keys[i]) continue;
      const row = this.rowAt(i);
      this.rows[i].replaceWith(row);
      this.rows[i] = row;
      this.keys[i] = key;
    }
    while (this.rows.length > count) {
      this.rows.pop().remove();
      this.keys.pop();
    }
    const added = document.createDocumentFragment();
    for (let i = this.rows.length; i < count; i += 1) {
      const row = this.rowAt(i);
      this.rows.push(row);
      this.keys.push(this.rowKey(this.notes[i]));
      added.append(row);
    }
    if (this.more.parentNode === this.body) this.more.before(added);
    else this.body.append(added);
    this.placeMarker(count < this.notes.length);
  }

  rowAt(i) {
    const row = this.buildRow(this.notes[i]);
    row.setAttribute('aria-rowindex', String(i + 2)); // the header row is the first
    return row;
  }

  // While rows remain unbuilt, the marker row follows the last built one and the table tells
  // assistive technology how many rows it has in all.
  placeMarker(needed) {
    const table = this.body.closest('table');
    if (needed) table?.setAttribute('aria-rowcount', String(this.notes.length + 1));
    else table?.removeAttribute('aria-rowcount');
    if (!this.observer) return;
    this.observer.disconnect();
    if (!needed) {
      this.more.remove();
      return;
    }
    this.body.append(this.more);
    // Observing anew reports at once whether the marker is in reach, even if it already was.
    this.observer.observe(this.more);
  }
}
