// Amounts: the page counts whole VSKR, the chain counts atomic units in an unsigned 64-bit
// integer (1 VSKR = 100000000 units).

const ATOMIC_UNITS_PER_VSKR = 100000000;
// 2^64: the first unit count the chain cannot hold. It is exact as a double, so comparing
// against it is exact too.
const ATOMIC_UNITS_LIMIT = 2 ** 64;

// Whole VSKR to atomic units. A decimal amount such as 1.1 is a whole number of units even
// though 1.1 × 10^8 is not exact in floating point; an amount finer than one unit stays
// fractional, and the engine refuses it.
function toAtomicUnits(vskr) {
  const units = vskr * ATOMIC_UNITS_PER_VSKR;
  const rounded = Math.round(units);
  return rounded / ATOMIC_UNITS_PER_VSKR === vskr ? rounded : units;
}

// A note value the chain can hold: a positive whole number of units below 2^64.
function isChainAmount(vskr) {
  if (typeof vskr !== 'number' || !Number.isFinite(vskr) || vskr <= 0) return false;
  const units = toAtomicUnits(vskr);
  return Number.isInteger(units) && units >= 1 && units < ATOMIC_UNITS_LIMIT;
}
