// A list box (role "listbox") of many choices that builds only the rows in sight, each placed at
// its own height in a box as tall as the whole list. A native select measures the text of every
// option whenever it is laid out, which at thousands of notes holds the page for a visible moment;
// this list costs an opening the dozen rows one view shows. The arrow keys, Page Up, Page Down,
// Home and End move the choice and a click makes it; each row tells assistive technology its place
// in the whole list, and the chosen row stays built while focus points at it.

const CHOICE_ROW_PX = 34;
// The list is as tall as its rows, up to this many; beyond, it scrolls.
const CHOICE_ROWS_SHOWN = 5;

class ChoiceList {
  constructor(box) {
    this.box = box;
    this.count = 0;
    this.entryAt = null; // index → { value, text }: made for the rows built only
    this.chosen = 0;
    this.rows = new Map(); // index of each row built → its element
    this.sizer = document.createElement('div');
    this.sizer.className = 'choice-list-sizer';
    this.sizer.setAttribute('aria-hidden', 'true');
    box.replaceChildren(this.sizer);
    box.style.setProperty('--choice-row', `${CHOICE_ROW_PX}px`);
    box.addEventListener('scroll', () => this.draw());
    box.addEventListener('keydown', (event) => this.onKey(event));
    box.addEventListener('click', (event) => {
      const row = event.target.closest('[role="option"]');
      if (row) this.choose(Number(row.dataset.index));
    });
  }

  // The chosen entry's value; empty when the list is.
  get value() {
    return this.count > 0 ? this.entryAt(this.chosen).value : '';
  }

  // Shows `count` entries from the top, the first one chosen; `entryAt(index)` gives each.
  show(count, entryAt) {
    this.count = count;
    this.entryAt = entryAt;
    this.chosen = 0;
    for (const row of this.rows.values()) row.remove();
    this.rows.clear();
    this.sizer.style.height = `${count * CHOICE_ROW_PX}px`;
    this.box.style.setProperty('--choice-rows-shown', String(Math.min(CHOICE_ROWS_SHOWN, Math.max(1, count))));
    this.box.scrollTop = 0;
    this.draw();
  }

  choose(index) {
    this.chosen = index;
    const height = this.viewHeight();
    const top = index * CHOICE_ROW_PX;
    if (top < this.box.scrollTop) this.box.scrollTop = top;
    else if (top + CHOICE_ROW_PX > this.box.scrollTop + height) this.box.scrollTop = top + CHOICE_ROW_PX - height;
    this.draw();
  }

  onKey(event) {
    const rowsInSight = Math.floor(this.viewHeight() / CHOICE_ROW_PX);
    const next = choiceAfterKey(event.key, this.chosen, this.count, rowsInSight);
    if (next === undefined) return;
    event.preventDefault();
    this.choose(next);
  }

  // While the list is hidden it has no height of its own: it will show CHOICE_ROWS_SHOWN rows at most.
  viewHeight() {
    return this.box.clientHeight || CHOICE_ROWS_SHOWN * CHOICE_ROW_PX;
  }

  // Builds the rows in sight and the chosen one, removes the others, and marks the chosen one.
  draw() {
    const { from, to } = choiceRowsInSight(this.box.scrollTop, this.viewHeight(), CHOICE_ROW_PX, this.count);
    const wanted = (index) => (index >= from && index < to) || index === this.chosen;
    for (const [index, row] of this.rows) {
      if (wanted(index)) continue;
      row.remove();
      this.rows.delete(index);
    }
    const before = this.rows.size;
    for (let index = from; index < to; index += 1) {
      if (!this.rows.has(index)) this.rowAt(index);
    }
    if (this.count > 0 && !this.rows.has(this.chosen)) this.rowAt(this.chosen);
    // The rows stand in the document in the list's order, the order a screen reader reads them in.
    if (this.rows.size !== before) {
      this.box.append(...[...this.rows.keys()].sort((x, y) => x - y).map((index) => this.rows.get(index)));
    }
    for (const [index, row] of this.rows) row.setAttribute('aria-selected', String(index === this.chosen));
    const chosenRow = this.rows.get(this.chosen);
    if (chosenRow) this.box.setAttribute('aria-activedescendant', chosenRow.id);
    else this.box.removeAttribute('aria-activedescendant');
  }

  rowAt(index) {
    const row = document.createElement('div');
    row.setAttribute('role', 'option');
    row.id = `${this.box.id}-option-${index}`;
    row.className = 'choice-list-row';
    row.dataset.index = String(index);
    row.setAttribute('aria-setsize', String(this.count));
    row.setAttribute('aria-posinset', String(index + 1));
    row.style.top = `${index * CHOICE_ROW_PX}px`;
    row.textContent = this.entryAt(index).text;
    this.rows.set(index, row);
    return row;
  }
}
