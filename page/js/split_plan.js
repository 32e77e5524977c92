// Paying an amount that no single note covers: several transfers to the same recipient, each
// spending one note whole. Transfer i gives the recipient its note's value minus the fee; the
// last gives only what remains of the amount, and what its note holds beyond that share plus the
// fee leaves circulation. Pure logic on note records, in atomic units throughout.
//
// Choosing the notes: with share = value − fee (only notes worth more than the fee take part),
// the notes chosen must have shares summing to at least the amount, and what leaves circulation
// is that sum minus the amount. So the plan is the subset of shares with the smallest sum that
// still reaches the amount (ties: the fewest transfers), a subset-sum problem: no method is both
// exact and fast for every vault of up to 10,000 notes, and sums in atomic units are too large
// for a table over them. The search below is a depth-first branch and bound over the shares
// sorted largest first, which
// - finishes each branch with the one note that fits best (the smallest share that covers what
//   is left, found by bisection), so only notes smaller than what is left open new branches;
// - treats equal shares as one value taken some number of times (a vault of faucet notes is a
//   handful of distinct values however many notes it holds);
// - drops a branch whose remaining shares cannot reach the amount, and, once nothing need leave
//   circulation, one that cannot do it in fewer transfers; it stops early when it has a plan
//   with nothing lost in the fewest transfers any plan could have.
// Where the vault is small (up to 16 notes of different values, or many more with repeated
// values) the search runs to its end within its step budget and the plan is the best there is
// (`exact: true`). Otherwise the budget ends it and the plan is the best found so far: its first
// descent is the largest-first plan with the best-fitting last note, and every later step tries
// other notes at the deepest levels, where the fit is decided, so the result is at least as good
// as largest-first and usually loses next to nothing. The budget bounds the main thread's time
// for thousands of notes (bench/split_plan_budget.mjs).

const SPLIT_SEARCH_STEPS = 100000;

// The notes a split payment may use, largest share first (vault order among equal ones):
// unspent, a whole number of atomic units, worth more than the fee. Each entry is
// { noteIndex, note, share } with `share` in atomic units. The smallest notes beyond a total of
// 2^53 units (some 90 million VSKR) are left out, so that every sum stays an exact double.
function splitCandidates(notes, fee) {
  const feeUnits = toAtomicUnits(fee);
  const candidates = [];
  if (!Array.isArray(notes) || !Number.isSafeInteger(feeUnits) || feeUnits < 0) return candidates;
  notes.forEach((note, noteIndex) => {
    if (!note || note.is_spent) return;
    const units = noteUnits(note);
    if (Number.isSafeInteger(units) && units > feeUnits) candidates.push({ noteIndex, note, share: units - feeUnits });
  });
  candidates.sort((a, b) => b.share - a.share || a.noteIndex - b.noteIndex);
  let total = 0;
  for (let i = 0; i < candidates.length; i += 1) {
    if (!Number.isSafeInteger(total + candidates[i].share)) return candidates.slice(0, i);
    total += candidates[i].share;
  }
  return candidates;
}

// The largest amount the unspent notes pay in transfers of one note each: the sum over notes
// worth more than the fee of value minus fee; null when there is no such note.
function largestPayableAmount(notes, fee) {
  const candidates = splitCandidates(notes, fee);
  if (candidates.length === 0) return null;
  return candidates.reduce((sum, c) => sum + c.share, 0) / ATOMIC_UNITS_PER_VSKR;
}

// The plan that pays `amount` to one recipient from notes spent whole, one per transfer, with the
// least value leaving circulation (then the fewest transfers). Returns
// { transfers: [{ noteIndex, note, share }], fees, excess, exact } with amounts in whole VSKR
// (`share`: what that transfer gives the recipient; `fees`: the fees of all transfers; `excess`:
// what leaves circulation), or null when the notes cannot pay it or the amount is not a positive
// whole number of atomic units. `steps` bounds the search (see above).
function planSplitSpend(notes, amount, fee, steps = SPLIT_SEARCH_STEPS) {
  const target = toAtomicUnits(amount);
  if (!Number.isSafeInteger(target) || target <= 0) return null;
  const candidates = splitCandidates(notes, fee);
  const found = smallestCoveringSubset(candidates.map((c) => c.share), target, steps);
  if (!found) return null;
  let paid = 0;
  const transfers = found.indices.map((at, k) => {
    const candidate = candidates[at];
    const share = k === found.indices.length - 1 ? target - paid : candidate.share;
    paid += share;
    return { noteIndex: candidate.noteIndex, note: candidate.note, share: share / ATOMIC_UNITS_PER_VSKR };
  });
  return {
    transfers,
    fees: (toAtomicUnits(fee) * transfers.length) / ATOMIC_UNITS_PER_VSKR,
    excess: found.loss / ATOMIC_UNITS_PER_VSKR,
    exact: found.exact,
  };
}

// The search itself, over `shares` sorted largest first (positive whole numbers whose sum is an
// exact double). Returns { indices, loss, exact }: indices in increasing order (the last is the
// best-fitting note that ends the plan), loss = their sum − target; null when all the shares
// together fall short of the target.
function smallestCoveringSubset(shares, target, steps) {
  const n = shares.length;
  const prefix = new Float64Array(n + 1);
  for (let i = 0; i < n; i += 1) prefix[i + 1] = prefix[i] + shares[i];
  if (prefix[n] < target) return null;
  // The first index whose share is below `need` (the shares descend).
  const firstBelow = (need) => {
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (shares[mid] < need) hi = mid; else lo = mid + 1;
    }
    return lo;
  };
  // The fewest shares from index `from` on that reach `need`: the largest of them, taken in order.
  const fewestFrom = (from, need) => {
    let lo = 1;
    let hi = n - from;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (prefix[from + mid] - prefix[from] >= need) hi = mid; else lo = mid + 1;
    }
    return lo;
  };
  const fewestOverall = fewestFrom(0, target);

  let bestLoss = Infinity;
  let bestCount = Infinity;
  let best = null;
  const path = []; // the indices taken on the way to the current branch
  // At a branch whose taken shares sum to `sum`: records the best one-note ending, and returns
  // the first index from which further notes may be taken (all of them smaller than what is
  // left), or -1 when no such continuation can do better than the best plan found.
  const enter = (from, sum) => {
    const need = target - sum;
    const fits = firstBelow(need);
    if (fits - 1 >= from) {
      const loss = shares[fits - 1] - need;
      const count = path.length + 1;
      if (loss < bestLoss || (loss === bestLoss && count < bestCount)) {
        bestLoss = loss;
        bestCount = count;
        // Of equal shares, the first not taken yet (the first in vault order).
        best = [...path, Math.max(from, firstBelow(shares[fits - 1] + 1))];
      }
    }
    const start = Math.max(from, fits);
    if (start >= n || prefix[n] - prefix[start] < need) return -1;
    if (bestLoss === 0 && path.length + fewestFrom(start, need) >= bestCount) return -1;
    return start;
  };

  // The explicit stack of open branches (a plan may take thousands of notes): the sum taken and
  // the next index to try there.
  const sums = [0];
  const nexts = [enter(0, 0)];
  let used = 0;
  let finished = true;
  while (sums.length > 0) {
    const top = sums.length - 1;
    const j = nexts[top];
    const provedBest = bestLoss === 0 && bestCount === fewestOverall;
    if (provedBest) break;
    if (j < 0 || j >= n || prefix[n] - prefix[j] < target - sums[top]) {
      sums.pop();
      nexts.pop();
      if (top > 0) path.pop();
      continue;
    }
    used += 1;
    // The first descent always runs to its plan; the budget counts from there.
    if (used > steps && best !== null) {
      finished = false;
      break;
    }
    // Equal shares are one value: the next branch here starts at the next smaller share.
    nexts[top] = firstBelow(shares[j]);
    path.push(j);
    const sum = sums[top] + shares[j];
    const start = enter(j + 1, sum);
    if (start < 0) {
      path.pop();
      continue;
    }
    sums.push(sum);
    nexts.push(start);
  }
  const exact = finished || (bestLoss === 0 && bestCount === fewestOverall);
  return { indices: best, loss: bestLoss, exact };
}
