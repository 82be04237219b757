#!/usr/bin/env bash
# Builds the benchmarks and runs every one of them, then prints their figures in one
# table against the aims set for them. Figures vary from machine to machine.
#
#   bash scripts/bench.sh [output folder for the JSON results]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVO_BUILD_DIR:-$root/build}
out=${1:-$build/bench-results}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DZORVO_BENCHMARKS=ON
mkdir -p "$out"
rm -f "$out"/*_bench.json "$out"/*_bench.log

failed=0
for exe in "$build"/bench/*_bench; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  echo "running $name ..." >&2
  # The benchmarks start their own Xvfb where they need one and never reach the
  # caller's display.
  # Three runs of each, of which the table takes the median.
  if ! env -u DISPLAY "$exe" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
      --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.log" 2>&1; then
    echo "$name failed; its output is in $out/$name.log" >&2
    failed=1
  fi
done

/usr/bin/python3 - "$out" <<'PY'
import glob, json, os, sys

out = sys.argv[1]
runs = {}
for path in sorted(glob.glob(os.path.join(out, "*_bench.json"))):
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    medians = {}
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b
        else:
            runs[name] = b  # a run that failed leaves no aggregates
    runs.update(medians)

SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def seconds(name):
    b = runs.get(name)
    if b is None or b.get("error_occurred"):
        return None
    return b["real_time"] * SCALE[b.get("time_unit", "ns")]

def counter(key):
    def read(name):
        b = runs.get(name)
        if b is None or b.get("error_occurred"):
            return None
        return b.get(key)
    return read

def fmt_time(s):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if s >= scale:
            return f"{s / scale:.3g} {unit}"
    return f"{s / 1e-9:.3g} ns"

def why_missing(name):
    b = runs.get(name)
    if b is not None and b.get("error_occurred"):
        return "error: " + b.get("error_message", "")
    return "not run"

# (what, benchmark, a second benchmark, "cpu", "ratio" or ("counter", key, unit), aim,
# test of the figure). Times are the median wall time per run; with a second benchmark
# the figure is the ratio of the two; "ratio" is a ratio that the benchmark measured
# itself; a counter is the benchmark's own figure of that name.
# "Flat" leaves room for the processor's caches, which hold 1,000 rows but not
# 1,000,000: a lookup that grew with the rows would grow about 1,000-fold.
AIMS = [
    ("List view: fill 1,000,000 rows (view hidden)", "BM_FillMillionRows/0/iterations:3", None, "< 1 s", lambda v: v < 1.0),
    ("List view: fill 1,000,000 rows (view shown)", "BM_FillMillionRows/1/iterations:3", None, "< 1 s", lambda v: v < 1.0),
    ("List view: find_row of a listed number, 1,000,000 rows vs 1,000", "BM_FindRowListed/1000000", "BM_FindRowListed/1000",
     "flat: ≤ 20× the 1,000-row figure", lambda r: r <= 20),
    ("List view: find_row of a new number, 1,000,000 rows vs 1,000", "BM_FindRowNew/1000000", "BM_FindRowNew/1000",
     "flat: ≤ 20× the 1,000-row figure", lambda r: r <= 20),
    ("Generator: digits-only batch of 100,000 (lengths 9 and 12)", "BM_DigitBatch/100000", None, "< 0.5 s", lambda v: v < 0.5),
    ("Generator: digits-only batch of 1,000,000 vs 100,000", "BM_DigitBatch/1000000", "BM_DigitBatch/100000",
     "≤ 12× the 100,000 figure", lambda r: r <= 12),
    ("Generator: digits-only batch of 100,000 vs its bare draws from std::mt19937", "BM_DigitBatch/100000",
     "BM_DigitPairDrawsMt19937/100000", "≤ 1.5× the bare draws", lambda r: r <= 1.5),
    ("Generator: the bare draws of 100,000 digit pairs from the random source", "BM_DigitPairDrawsRandomSource/100000",
     None, None, None),
    ("Generator: hexadecimal batch of 100,000", "BM_HexBatch/100000", None, None, None),
    ("Generator: 100,000 rows into the output box", "BM_WriteToOutputBox/100000", None, "< 0.4 s", lambda v: v < 0.4),
    ("Generator: 1,000,000 rows into the output box vs 100,000", "BM_WriteToOutputBox/1000000", "BM_WriteToOutputBox/100000",
     "≤ 12× the 100,000 figure", lambda r: r <= 12),
    ("Generator: 1,000,000 rows into the output box and a card text file", "BM_WriteToTextFile/1000000", None, None, None),
    ("Generator: a keystroke at the end of an output box of 1,000,000 rows", "BM_KeystrokeAtEndOfOutputBox/1000000",
     None, None, None),
    ("Generator: peak resident memory, 1,000,000 pairs listed and written into the output box", "BM_WriteToOutputBox/1000000",
     ("counter", "peak_resident_mb", "MB"), "< 500 MB", lambda v: v < 500),
    ("Generator: peak resident memory, the same and saved as a card text file", "BM_WriteToTextFile/1000000",
     ("counter", "peak_resident_mb", "MB"), "< 500 MB", lambda v: v < 500),
    ("Export: 65,535 rows, the program's whole road", "BM_ExportFullSheet/65535", None, "< 1 s", lambda v: v < 1.0),
    ("Export: 65,535 rows through the database connection", "BM_ExportThroughConnection65535Rows", None, "< 1 s", lambda v: v < 1.0),
    ("Inspector: find_process_id", "BM_find_process_id", None, "< 1 ms", lambda v: v < 1e-3),
    ("Inspector: find_process_id vs a bare pass reading each /proc/PID/comm, in turns",
     "BM_find_process_id_against_floor", "ratio", "≤ 1.3× the bare pass", lambda r: r <= 1.3),
    ("Inspector: list_processes vs a bare pass reading each /proc/PID/stat, in turns",
     "BM_list_processes_against_floor", "ratio", "≤ 1.3× the bare pass", lambda r: r <= 1.3),
    ("Inspector: find_process_id with 2,000 more processes vs without", "BM_find_process_id_2000_more",
     "BM_find_process_id", "≤ 12× the figure without", lambda r: r <= 12),
    ("Inspector: list_processes with 2,000 more processes vs without", "BM_list_processes_2000_more",
     "BM_list_processes", "≤ 12× the figure without", lambda r: r <= 12),
    ("Inspector: find_process_window, 50 windows on an Xvfb", "BM_find_process_window", None, "< 2 ms", lambda v: v < 2e-3),
    ("Login: check of an unknown user name vs a wrong password", "BM_LoginCheckUnknownUserName/iterations:5",
     "BM_LoginCheckWrongPassword/iterations:5", "the same: 0.8× to 1.25×", lambda r: 0.8 <= r <= 1.25),
    ("Program idle on page 2 with a name typed", "BM_IdleOnInspectorPageWithName/iterations:1/real_time", "cpu",
     "< 22 % of one core", lambda v: v < 22),
]

rows = []
covered = set()
for what, name, other, aim, test in AIMS:
    covered.add(name)
    if other == "cpu":
        v = counter("cpu_percent_of_one_core")(name)
        shown = f"{v:.1f} % of one core" if v is not None else why_missing(name)
    elif isinstance(other, tuple):
        _, key, unit = other
        v = counter(key)(name)
        shown = f"{v:.0f} {unit}" if v is not None else why_missing(name)
    elif other == "ratio":
        v = counter("times_the_floor")(name)
        shown = f"{v:.2f}× the bare pass" if v is not None else why_missing(name)
    elif other:
        covered.add(other)
        a, b = seconds(name), seconds(other)
        if a is None or b is None:
            v, shown = None, why_missing(name if a is None else other)
        else:
            v = a / b
            shown = f"{fmt_time(a)} vs {fmt_time(b)} = {v:.1f}×"
    else:
        v = seconds(name)
        shown = fmt_time(v) if v is not None else why_missing(name)
    if aim is None:
        verdict = "(no aim)"
    elif v is None:
        verdict = "not run"
    else:
        verdict = "met" if test(v) else "NOT MET"
    rows.append((what, shown, aim or "—", verdict))

# Everything else the benchmarks measured, for reference.
for name, b in sorted(runs.items()):
    if name in covered:
        continue
    v = seconds(name)
    rows.append((name, fmt_time(v) if v is not None else why_missing(name), "—", "(no aim)"))

head = ("Benchmark", "Figure", "Aim", "Result")
print("| " + " | ".join(head) + " |")
print("|" + "|".join("---" for _ in head) + "|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY
exit $failed
