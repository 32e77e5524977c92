#!/usr/bin/env python3
"""MAYO-3 side by side: our crypto_mayo3_bench against a build of the reference code.

Runs the two programs alternately for several rounds on the same machine and prints, for every
operation and kernel set, the ratio ours / reference: the median over the rounds and the range
(lowest-highest). Each round compares medians taken in that round only, so load that comes and
goes on a shared machine touches both sides alike. Ratios below 1 mean ours is faster.

The reference program is any executable that answers `PROGRAM bench ITERS` with lines
`NAME median_us mean_us min_us` for keygen, sign, verify and kpsign. Give its path with
--reference or the MAYO3_REFERENCE_BENCH environment variable; without one, only our own
figures are printed.

    python3 bench/mayo3_side_by_side.py [--ours build/bench/crypto_mayo3_bench] [--rounds 7]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

# Google Benchmark names, the operation names both programs print, and labels; in printing order.
OPERATIONS = [
    ("Mayo3KeygenFromSeed", "keygen", "key generation from a seed"),
    ("Mayo3Sign", "sign", "signing (from the 32-byte secret key)"),
    ("Mayo3Verify", "verify", "verification"),
    ("Mayo3KeygenAndSign", "kpsign", "key generation + one signature"),
]


def parse_lines(text, fields_before):
    """Lines `[SET] NAME median_us mean_us min_us` -> {(SET, NAME) or NAME: median_us}."""
    medians = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == fields_before + 3:
            key = tuple(fields[:fields_before]) if fields_before > 1 else fields[0]
            medians[key] = float(fields[fields_before])
    return medians


def run_reference(program, calls):
    out = subprocess.run([program, "bench", str(calls)], check=True, capture_output=True, text=True).stdout
    medians = parse_lines(out, 1)
    missing = [ref for _, ref, _ in OPERATIONS if ref not in medians]
    if missing:
        sys.exit(f"reference benchmark printed no figure for {', '.join(missing)}")
    return medians


def run_ours(program, calls, sets_filter):
    out = subprocess.run([program, "--calls", str(calls)], check=True, capture_output=True, text=True).stdout
    picked = next((line.split()[1] for line in out.splitlines() if line.startswith("kernel_set ")), "?")
    medians = {(s, op): us for (s, op), us in parse_lines(out, 2).items()
               if not sets_filter or re.fullmatch(sets_filter, s)}
    return picked, medians


def spread(values):
    return f"{statistics.median(values):.2f}× ({min(values):.2f}–{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ours", default="build/bench/crypto_mayo3_bench", help="our benchmark program")
    parser.add_argument("--reference", default=os.environ.get("MAYO3_REFERENCE_BENCH"),
                        help="reference benchmark program (default: $MAYO3_REFERENCE_BENCH)")
    parser.add_argument("--rounds", type=int, default=7, help="alternating rounds (at least 5)")
    parser.add_argument("--calls", type=int, default=200, help="timed calls per operation and round, each side")
    parser.add_argument("--sets", default="", help="only these kernel sets (regular expression)")
    args = parser.parse_args()
    if args.rounds < 5:
        parser.error("at least 5 rounds")

    reference = args.reference
    if reference and not os.access(reference, os.X_OK):
        sys.exit(f"reference benchmark {reference} is not an executable program")
    if not reference:
        print("no reference benchmark given (--reference or MAYO3_REFERENCE_BENCH): "
              "printing our own medians only, no ratios")

    ratios = {}  # (operation, set) -> ratio per round
    ours_us = {}  # (operation, set) -> our median per round
    ref_us = {}   # reference operation -> median per round
    picked = None
    for round_index in range(args.rounds):
        # Alternate which side goes first, so a drift in load does not favour one side.
        ref = None
        if reference and round_index % 2 == 0:
            ref = run_reference(reference, args.calls)
        picked, ours = run_ours(args.ours, args.calls, args.sets)
        if reference and round_index % 2 == 1:
            ref = run_reference(reference, args.calls)
        for (kernel_set, operation), us in ours.items():
            ours_us.setdefault((operation, kernel_set), []).append(us)
        if ref:
            for name, r in ref.items():
                ref_us.setdefault(name, []).append(r)
            for (kernel_set, operation), us in ours.items():
                ratios.setdefault((operation, kernel_set), []).append(us / ref[operation])
        print(f"round {round_index + 1}/{args.rounds} done", file=sys.stderr)

    sets = list(dict.fromkeys(s for _, s in ours_us))  # in the benchmark's order
    print(f"kernel set the library picks on this processor: {picked}")
    print(f"{args.rounds} alternating rounds; each side: the median of {args.calls} single calls "
          "per operation and round")
    if reference:
        print("ratio ours / reference, median over rounds (lowest–highest round):")
    else:
        print("our medians in µs over rounds (lowest–highest round):")
    header = ["operation"] + sets
    rows = []
    for _, operation, label in OPERATIONS:
        row = [label]
        for s in sets:
            if reference:
                row.append(spread(ratios.get((operation, s), [float("nan")])))
            else:
                values = ours_us.get((operation, s), [float("nan")])
                row.append(f"{statistics.median(values):.0f} ({min(values):.0f}–{max(values):.0f})")
        rows.append(row)
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    if reference:
        print("reference medians in µs over rounds, for scale: " + ", ".join(
            f"{r} {statistics.median(v):.0f} ({min(v):.0f}–{max(v):.0f})" for r, v in ref_us.items()))


if __name__ == "__main__":
    main()
