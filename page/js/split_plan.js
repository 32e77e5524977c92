// Paying an amount that no single note covers: several transfers to the same recipient, each
// spending one note whole. Transfer i gives the recipient its note's value minus the fee; the
// last gives only what remains of the amount, and what its note holds beyond that share plus the
// fee leaves circulation. Pure logic on note records, in atomic units throughout.
//
// Choosing the notes: everything the chosen notes hold leaves the wallet, as the amount, a fee
// for each transfer, and what leaves circulation. So the plan is the one that takes the least
// from the wallet, cost = Σ values − amount = loss + transfers × fee (loss: what leaves
// circulation), then the fewest transfers, then the first notes in vault order. A transfer more
// pays a fee more: it is worth taking only when it saves more than a fee of loss. With share =
// value − fee (only notes worth more than the fee take part), the chosen shares must sum to at
// least the amount, and loss is that sum minus the amount: a subset-sum problem. No method is both
// exact and fast for every vault of up to 10,000 notes, and sums in atomic units are too large
// for a table over them. The search below is a depth-first branch and bound over the shares
// sorted largest first, which
// - finishes each branch with the one note that fits best (the smallest share that covers what
//   is left, found by bisection), so only notes smaller than what is left open new branches;
// - treats equal shares as one value taken some number of times (a vault of faucet notes is a
//   handful of distinct values however many notes it holds);
// - drops a branch whose remaining shares cannot reach the amount, or that cannot beat the best
//   plan found: its plans hold the notes taken so far plus at least the fewest remaining shares
//   that reach what is left (the largest ones), so they cost at least that many fees (their loss
//   is at least nothing), and a plan must cost less than the best or as much in fewer transfers.
//   Once the best costs less than c + 1 fees, no plan of more than c transfers is tried;
// - stops early when it has a plan with nothing lost in the fewest transfers any plan could
//   have, which costs the least there is.
// Where the vault is small (up to 16 notes of different values, or many more with repeated
// values) the search runs to its end within its step budget and the plan is the best there is
// (`exact: true`). Otherwise the budget ends it and the plan is the best found so far: its first
// descent is the largest-first plan with the best-fitting last note, and every later step tries
// other notes at the deepest levels, where the fit is decided, so the result costs no more than
// largest-first and usually loses next to nothing in the fewest transfers. The budget bounds the
// main thread's time for thousands of notes (bench/split_plan_budget.mjs).

const SPLIT_SEARCH_STEPS = 100000;

// The notes a split payment may use, largest share first (vault order among equal ones):
// unspent, a whole number of atomic units, worth more than the fee. Each entry is
// { noteIndex, note, share } with `share` in atomic units. The smallest notes beyond a total of
// 2^53 units (some 90 million VSKR) are left out, so that every sum, fees included, stays an
// exact double.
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
    if (!Number.isSafeInteger(total + candidates[i].share + feeUnits)) return candidates.slice(0, i);
    total += candidates[i].share + feeUnits;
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

// The plan that pays `amount` to one recipient from notes spent whole, one per transfer, taking
// the least from the wallet: amount, fees and what leaves circulation (then the fewest
// transfers). Returns
// { transfers: [{ noteIndex, note, share }], fees, excess, exact } with amounts in whole VSKR
// (`share`: what that transfer gives the recipient; `fees`: the fees of all transfers; `excess`:
// what leaves circulation), or null when the notes cannot pay it or the amount is not a positive
// whole number of atomic units. `steps` bounds the search (see above).
function planSplitSpend(notes, amount, fee, steps = SPLIT_SEARCH_STEPS) {
  const target = toAtomicUnits(amount);
  if (!Number.isSafeInteger(target) || target <= 0) return null;
  const feeUnits = toAtomicUnits(fee);
  const candidates = splitCandidates(notes, fee);
  const found = cheapestCoveringSubset(candidates.map((c) => c.share), target, feeUnits, steps);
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
    fees: (feeUnits * transfers.length) / ATOMIC_UNITS_PER_VSKR,
    excess: found.loss / ATOMIC_UNITS_PER_VSKR,
    exact: found.exact,
  };
}

// The search itself, over `shares` sorted largest first (positive whole numbers whose sum, with
// `fee` for each, is an exact double). Returns { indices, loss, exact }: indices in increasing
// order (the last is the best-fitting note that ends the plan), loss = their sum − target; the
// plan has the least cost = loss + fee × its transfers (then the fewest transfers); null when all
// the shares together fall short of the target.
function cheapestCoveringSubset(shares, target, fee, steps) {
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
  // The fewest shares from index `from` on that reach `need` (which they must): the largest of
  // them, taken in order.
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

  let bestCost = Infinity;
  let bestCount = Infinity;
  let bestLoss = Infinity;
  let best = null;
  // Whether a plan of at least `count` transfers (and so at least count × fee, as nothing lost
  // is the least it can lose) can no longer beat the best plan found: cost more, or cost the same
  // in no fewer transfers.
  const cannotBeat = (count) => count * fee > bestCost || (count * fee === bestCost && count >= bestCount);
  const path = []; // the indices taken on the way to the current branch
  // At a branch whose taken shares sum to `sum`: records the best one-note ending, and returns
  // the first index from which further notes may be taken (all of them smaller than what is
  // left: a larger one would only end the plan less well).
  const enter = (from, sum) => {
    const need = target - sum;
    const fits = firstBelow(need);
    if (fits - 1 >= from) {
      const loss = shares[fits - 1] - need;
      const count = path.length + 1;
      const cost = loss + count * fee;
      if (cost < bestCost || (cost === bestCost && count < bestCount)) {
        bestCost = cost;
        bestCount = count;
        bestLoss = loss;
        // Of equal shares, the first not taken yet (the first in vault order).
        best = [...path, Math.max(from, firstBelow(shares[fits - 1] + 1))];
      }
    }
    return Math.max(from, fits);
  };
  const provedBest = () => bestCount === fewestOverall && bestCost === fewestOverall * fee;

  // The explicit stack of open branches (a plan may take thousands of notes): the sum taken and
  // the next index to try there.
  const sums = [0];
  const nexts = [enter(0, 0)];
  let used = 0;
  let finished = true;
  while (sums.length > 0 && !provedBest()) {
    const top = sums.length - 1;
    const j = nexts[top];
    const need = target - sums[top];
    // Every plan on from here takes shares from j on (fewer as j grows): none left, none that
    // reach, or none that can beat the best in cost ends this branch.
    if (j >= n || prefix[n] - prefix[j] < need || cannotBeat(path.length + fewestFrom(j, need))) {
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
    sums.push(sum);
    nexts.push(enter(j + 1, sum));
  }
  return { indices: best, loss: bestLoss, exact: finished || provedBest() };
}
