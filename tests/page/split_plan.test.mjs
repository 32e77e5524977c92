// Paying an amount that no single note covers, in the page's own logic: which notes pay, one
// transfer each, so that the payment takes the least from the wallet (amount, a fee per transfer
// and what leaves circulation; then the fewest transfers); checked against every subset on small
// vaults, and for its bounded search on vaults of 10,000 notes. Also "Max": what the notes pay at
// most this way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPageLogic } from './support/page_logic.mjs';

const page = loadPageLogic();
const UNITS = 100000000;
const units = (vskr) => Math.round(vskr * UNITS);
const note = (id, value, is_spent = false) => ({ id, value, commitment: id.toString(16).padStart(64, '0'), is_spent, timestamp: 1 });
const notesOf = (values) => values.map((value, i) => note(i + 1, value));
const plan = (notes, amount, fee, steps) => page.call('planSplitSpend', notes, amount, fee, steps);

// A small deterministic generator, so that every run checks the same vaults.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Everything a plan must be, whatever the search: distinct unspent notes worth more than the fee,
// each paying its value minus the fee but the last, which pays what remains (more than nothing,
// at most its value minus the fee); shares adding up to the amount exactly; the fees and what
// leaves circulation as the notes say. Returns the plan's (cost, transfers): cost, in atomic
// units, is what it takes from the wallet beyond the amount (the notes' values less the amount).
function assertValidPlan(notes, amount, fee, p) {
  const what = `${amount} at fee ${fee}`;
  assert.ok(p && p.transfers.length > 0, what);
  const used = new Set();
  let paid = 0;
  let held = 0;
  let spent = 0;
  p.transfers.forEach((t, i) => {
    const n = notes[t.noteIndex];
    assert.deepEqual(t.note, n, what);
    assert.ok(!used.has(t.noteIndex) && !n.is_spent && units(n.value) > units(fee), what);
    used.add(t.noteIndex);
    const share = units(t.share);
    const whole = units(n.value) - units(fee);
    if (i < p.transfers.length - 1) assert.equal(share, whole, what);
    else assert.ok(share > 0 && share <= whole, what);
    paid += share;
    held += whole;
    spent += units(n.value);
  });
  assert.equal(paid, units(amount), what);
  assert.equal(units(p.fees), p.transfers.length * units(fee), what);
  assert.equal(units(p.excess), held - units(amount), what);
  return [spent - units(amount), p.transfers.length];
}

// The best (cost, transfers) over every subset of notes worth more than the fee: the least the
// notes' values exceed the amount by, then the fewest notes; null when none pays.
function bestBySubsets(notes, amount, fee) {
  const values = notes.filter((n) => !n.is_spent && units(n.value) > units(fee)).map((n) => units(n.value));
  let best = null;
  for (let mask = 1; mask < 2 ** values.length; mask += 1) {
    let spent = 0;
    let count = 0;
    values.forEach((value, i) => {
      if (mask & (1 << i)) {
        spent += value;
        count += 1;
      }
    });
    if (spent - count * units(fee) < units(amount)) continue;
    const cost = spent - units(amount);
    if (!best || cost < best[0] || (cost === best[0] && count < best[1])) best = [cost, count];
  }
  return best;
}

test('150 from two notes of 100: 90 and 60 to the recipient, 20 in fees, 30 out of circulation', () => {
  const notes = notesOf([100, 100]);
  const p = plan(notes, 150, 10);
  assert.deepEqual(p.transfers.map((t) => [t.noteIndex, t.share]), [[0, 90], [1, 60]]);
  assert.deepEqual([p.fees, p.excess, p.exact], [20, 30, true]);
});

test('the notes chosen take the least from the wallet, then the fewest transfers; spent notes and notes not above the fee never pay', () => {
  for (const [what, values, amount, fee, shares, excess] of [
    // 190 taken (30 lost less, for 20 more in fees) against 200 for 90 + 90.
    ['three small notes beat a second large one', [100, 100, 30, 30, 30], 150, 10, [90, 20, 20, 20], 0],
    // A third transfer would lose nothing (90 + 25 + 20), but its fee costs more than the 5 it saves.
    ['a transfer more costs a fee: two notes losing 5 beat three losing nothing', [100, 60, 35, 30], 135, 10, [90, 45], 5],
    ['of equal costs, fewer transfers: 10 lost rather than a fee more', [100, 60, 35, 25], 130, 10, [90, 40], 10],
    // Without a fee only the loss counts; the search first finds 50 + 30 + 15, then 48 + 47.
    ['no fee: of plans losing nothing, the fewest transfers', [50, 48, 47, 30, 15], 95, 0, [48, 47], 0],
    ['of two exact plans, the one of fewer transfers', [70, 50, 40, 40, 30], 100, 10, [60, 40], 0],
    ['of equal losses, fewer transfers', [60, 60, 35, 35, 35], 100, 10, [50, 50], 0],
    ['a note of exactly the fee, or less, takes no part', [10, 9.5, 100, 100], 150, 10, [90, 60], 30],
    ['the other tier', [100, 100, 100], 200, 20, [80, 80, 40], 40],
    ['decimal values add up exactly', [10.3, 10.2, 10.1], 0.5, 10, [0.3, 0.2], 0],
    ['to the atomic unit', [10.00000003, 10.00000002], 0.00000004, 10, [0.00000003, 0.00000001], 0.00000001],
  ]) {
    const notes = notesOf(values);
    const p = plan(notes, amount, fee);
    assertValidPlan(notes, amount, fee, p);
    assert.deepEqual(p.transfers.map((t) => t.share), shares, what);
    assert.equal(p.excess, excess, what);
    assert.equal(p.exact, true, what);
  }
  const withSpent = [note(1, 500, true), note(2, 100), note(3, 200, true), note(4, 100)];
  assert.deepEqual(plan(withSpent, 150, 10).transfers.map((t) => t.noteIndex), [1, 3]);
  // Of equal notes, the first in vault order pay.
  assert.deepEqual(plan(notesOf([100, 100, 100, 100]), 250, 10).transfers.map((t) => t.noteIndex), [0, 1, 2]);
  assert.deepEqual(plan(notesOf([40, 100, 40, 100, 40]), 120, 10).transfers.map((t) => t.noteIndex), [1, 0]);
  for (const [notes, amount] of [
    [notesOf([100, 100]), 181], // 90 + 90 falls short
    [withSpent, 181],
    [notesOf([10, 10, 10]), 1], // no note holds more than the fee
    [[], 1],
    [notesOf([100, 100]), 0],
    [notesOf([100, 100]), -5],
    [notesOf([100, 100]), 150.000000001], // finer than an atomic unit
    [[null, { ...note(1, 100), value: 'lots' }, note(2, 100)], 150],
  ]) {
    assert.equal(plan(notes, amount, 10), null, JSON.stringify([notes, amount]));
  }
});

test('on small vaults the plan is the best of every subset of notes', () => {
  const random = generator(25);
  let cases = 0;
  while (cases < 1500) {
    const count = 1 + Math.floor(random() * 12);
    // Whole values give many exact plans and ties; values to the atomic unit give few.
    const fine = random() < 0.5;
    const values = Array.from({ length: count }, () => {
      const value = 5 + random() * 60;
      return fine ? Math.round(value * UNITS) / UNITS : Math.round(value);
    });
    const notes = notesOf(values).map((n) => ({ ...n, is_spent: random() < 0.1 }));
    const fee = random() < 0.5 ? 10 : 20;
    const payable = notes.filter((n) => !n.is_spent && n.value > fee).reduce((sum, n) => sum + units(n.value) - units(fee), 0);
    const amount = Math.max(1, Math.round(random() * payable * 1.05)) / UNITS;
    const best = bestBySubsets(notes, amount, fee);
    const p = plan(notes, amount, fee);
    const what = JSON.stringify({ values, amount, fee });
    if (best === null) assert.equal(p, null, what);
    else {
      assert.deepEqual(assertValidPlan(notes, amount, fee, p), best, what);
      assert.equal(p.exact, true, what);
    }
    cases += 1;
  }
});

// Shares of `notes`, largest first, taken until they reach the amount: the plain plan the search
// starts from and must never cost more than. Returns its (cost, transfers) like assertValidPlan;
// its transfers are the fewest any plan can take.
function largestFirst(notes, amount, fee) {
  const shares = notes.map((n) => units(n.value) - units(fee)).filter((s) => s > 0).sort((a, b) => b - a);
  let sum = 0;
  for (const [i, share] of shares.entries()) {
    sum += share;
    if (sum >= units(amount)) return [sum + (i + 1) * units(fee) - units(amount), i + 1];
  }
  return null;
}

test('on 10,000 notes the search ends within its budget: exact when it can prove it, next to nothing lost when it cannot', () => {
  const random = generator(7);
  const equal = notesOf(Array(10000).fill(100));
  const whole = notesOf(Array.from({ length: 10000 }, () => 11 + Math.floor(random() * 990)));
  const fine = notesOf(Array.from({ length: 10000 }, () => Math.round((10.5 + random() * 990) * UNITS) / UNITS));
  for (const [what, notes, amount, expected] of [
    // One value many times over: the search walks counts of it, to its end.
    ['faucet notes, a large amount', equal, 150000, { transfers: 1667, excess: 30, exact: true }],
    ['faucet notes, a small amount', equal, 150, { transfers: 2, excess: 30, exact: true }],
    // Whole values: a plan losing nothing in the fewest transfers any plan could take is found
    // and known to be the best.
    ['whole values', whole, 54321, { excess: 0, exact: true }],
    ['whole values, a small amount', whole, 1234, { transfers: 2, excess: 0, exact: true }],
  ]) {
    const p = plan(notes, amount, 10);
    assertValidPlan(notes, amount, 10, p);
    for (const [key, value] of Object.entries(expected)) {
      assert.equal(key === 'transfers' ? p.transfers.length : p[key], value, `${what}: ${key}`);
    }
  }
  // Values to the atomic unit: the plan holds, costs no more than largest-first, takes the fewest
  // transfers any plan can and loses less than a thousandth of a VSKR. A transfer more would save
  // less than its fee: for 1500.5, 2 transfers (a loss of a few thousand atomic units) rather than
  // the 6 of the least loss, and as no third transfer can pay for itself the search proves them
  // the best; for the larger amounts the budget ends it.
  for (const [amount, exact] of [[1500.5, true], [54321.12345678, false], [4000000.5, false]]) {
    const p = plan(fine, amount, 10);
    const [cost, transfers] = assertValidPlan(fine, amount, 10, p);
    const [plainCost, fewest] = largestFirst(fine, amount, 10);
    assert.equal(p.exact, exact, `${amount}`);
    assert.ok(cost <= plainCost, `${amount}: ${cost} against ${plainCost}`);
    assert.equal(transfers, fewest, `${amount}`);
    assert.ok(p.excess < 0.001, `${amount}: ${p.excess}`);
  }
});

test('the step budget bounds the search: cut short it still gives a plan, never costlier than largest-first', () => {
  // Largest-first takes 90 + 90 (200 taken, 30 lost); the best plan is 90 + 20 + 20 + 20 (190
  // taken, nothing lost).
  const notes = notesOf([100, 100, 30, 30, 30]);
  for (const [steps, exact] of [[1, false], [undefined, true]]) {
    const p = plan(notes, 150, 10, steps);
    const [cost] = assertValidPlan(notes, 150, 10, p);
    assert.equal(p.exact, exact, `steps ${steps}`);
    assert.ok(cost <= largestFirst(notes, 150, 10)[0], `steps ${steps}`);
    if (exact) assert.deepEqual([cost, p.excess], [units(40), 0]);
  }
});

test('"Max" is what the unspent notes worth more than the fee pay, one transfer each', () => {
  for (const [notes, fee, expected] of [
    [[note(1, 100), note(2, 250, true), note(3, 160)], 10, 240],
    [[note(1, 100), note(2, 250, true), note(3, 160)], 20, 220],
    [[note(1, 100), note(2, 10), note(3, 9), note(4, 10.5)], 10, 90.5], // notes of the fee or less add nothing
    [[note(1, 88.9)], 10, 78.9],
    [[note(1, 10.00000001)], 10, 0.00000001],
    [[note(1, 10)], 10, null], // pays the fee and nothing else
    [[note(1, 500, true)], 10, null],
    [[], 10, null],
  ]) {
    assert.equal(page.call('largestPayableAmount', notes, fee), expected, JSON.stringify(notes));
  }
  // What it fills in is paid with nothing lost: by one note when there is one, else by all.
  const one = [note(1, 88.9)];
  assert.equal(page.call('planSpend', one, page.call('largestPayableAmount', one, 10), 10).excess, 0);
  const many = notesOf([100, 60.25, 35, 10]);
  const max = page.call('largestPayableAmount', many, 10);
  assert.equal(page.call('planSpend', many, max, 10), null);
  const p = plan(many, max, 10);
  assert.deepEqual([p.transfers.length, p.excess], [3, 0]);
});
