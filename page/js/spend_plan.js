// How a send spends a note. A transfer has one input and one output, the recipient's: the paying
// note is spent whole, and what it holds beyond amount plus fee leaves circulation (the chain has
// no change output). Pure logic on note records; amounts compared and subtracted in atomic units
// so that decimal amounts add up exactly.

// A note record's value in atomic units, or NaN when it is no amount at all.
function noteUnits(note) {
  return note && typeof note.value === 'number' && Number.isFinite(note.value) ? toAtomicUnits(note.value) : NaN;
}

// a − b in whole VSKR, exact when both are whole atomic units (plain subtraction otherwise).
function lessAmount(a, b) {
  const ua = toAtomicUnits(a);
  const ub = toAtomicUnits(b);
  if (Number.isSafeInteger(ua) && Number.isSafeInteger(ub)) return (ua - ub) / ATOMIC_UNITS_PER_VSKR;
  return a - b;
}

// a + b in whole VSKR, exact in the same way: 0.1 + 0.2 is 0.3, as the chain counts it.
function plusAmount(a, b) {
  return lessAmount(a, -b);
}

// The note that pays `amount` plus `fee`: the smallest unspent note that covers both (the first of
// equal ones in vault order). Returns { noteIndex, note, excess } where `excess` (whole VSKR)
// is what of the note leaves circulation, or null when no single note covers the sum.
function planSpend(notes, amount, fee) {
  const needed = toAtomicUnits(amount) + toAtomicUnits(fee);
  let best = -1;
  for (let i = 0; i < notes.length; i += 1) {
    const note = notes[i];
    if (!note || note.is_spent) continue;
    const units = noteUnits(note);
    if (!(units >= needed)) continue;
    if (best < 0 || units < noteUnits(notes[best])) best = i;
  }
  if (best < 0) return null;
  const note = notes[best];
  return { noteIndex: best, note, excess: (noteUnits(note) - needed) / ATOMIC_UNITS_PER_VSKR };
}

// Vaults written before sends stopped recording change: such a send appended a "change note"
// carrying the output commitment of its transfer (the recipient's note) and gave its value back
// to the balance, though the chain holds no such note. Marks each of them spent and takes its
// value off the balance; a note already spent is left alone, so this acts once. Transfers to the
// wallet's own address are skipped: the note with that commitment is then the real output,
// brought in by a scan. Returns how many notes were corrected and their total value.
function settleRecordedChangeNotes(vault) {
  const result = { count: 0, amount: 0 };
  if (!vault || !Array.isArray(vault.notes) || !Array.isArray(vault.history)) return result;
  const outputs = new Set();
  for (const entry of vault.history) {
    const receipt = entry && entry.type === 'SHIELDED_TRANSFER' ? entry.receipt : null;
    if (!receipt || typeof receipt.output_commitment_hex !== 'string') continue;
    if (isSameAddress(receipt.recipient, vault.address)) continue;
    outputs.add(receipt.output_commitment_hex);
  }
  if (outputs.size === 0) return result;
  for (const note of vault.notes) {
    if (!note || note.is_spent || !outputs.has(note.commitment)) continue;
    note.is_spent = true;
    const value = typeof note.value === 'number' && Number.isFinite(note.value) ? note.value : 0;
    vault.balance = lessAmount(typeof vault.balance === 'number' ? vault.balance : 0, value);
    result.count += 1;
    result.amount = plusAmount(result.amount, value);
  }
  return result;
}
