// The middle value of a list of figures (the mean of the two middle ones for an even count):
// what the benchmarks quote, as the shared machine's noise pulls means around.
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
