#!/usr/bin/env python3
"""Where an exact count's cpu-clock samples go, by phase (reading, ordering, walk) and by step of the
ordering pass, from a `perf record -g` of ubcount or ubphases (modes 1 and 2):

    perf record -e cpu-clock -F 1000 -g -o perf.data -- taskset -c 0-7 build/ubcount 1 0 V E
    perf script -i perf.data -F tid,time,ip,sym | python3 bench/perf_phases.py 1000

(the argument: the sampling frequency given to perf). Call chains need frame pointers: build with
-DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer -mno-omit-leaf-frame-pointer" in a build folder of its own.
Each sample gets the phase of the innermost frame of its call chain that names a phase's function (the
pool's workers run a lambda whose mangled name holds its step's function), else the phase the main thread
was in at that time. Prints, per phase and per step: samples, share, the main thread's span (its first to
last sample there), busy cores = samples / (span * frequency), the top self symbols; then each thread's
samples by phase with those of the kernel's page clearing, and what follows the walk."""
import re, sys, collections

if len(sys.argv) != 2:
    sys.exit("usage: perf script -F tid,time,ip,sym | perf_phases.py FREQUENCY")
freq = float(sys.argv[1])
PHASES = [
    ("ordering", r"rankGraph|10rankGraph|initialiseVP|initialiseEP|rankByDegree|sizeLowerParts|\bscatter\(|placeLoopsAndUpperParts|\bmirror\(|\bfinish\(|Chunks::|prefixSums|probabilityOrder|sortLower|byProbability"),
    ("reading", r"EdgeLoader|parseEdgeBlock|initialiseEdge|initialiseID|readEdge|finishVertices|startEdgeFile|readVertices|lineStartAfter|FileWindow"),
    ("walk", r"ExactWalk|countRanks|vornavp|vornaep|countExact|startSteps|baseListCount|pairCount|WedgeMap"),
]
# The ordering pass's steps, as demangled names or inside the mangled names of their lambdas.
STEPS = [("rankByDegree", r"rankByDegree"), ("sizeLowerParts", r"sizeLowerParts"), ("scatter", r"\bscatter\(|7scatterE"),
         ("placeLoopsAndUpperParts", r"placeLoopsAndUpperParts"), ("mirror", r"\bmirror\(|6mirrorE"),
         ("finish", r"\bfinish\(|6finishE"), ("prefixSums", r"prefixSums"), ("Chunks::place", r"Chunks::place|Chunks5place"),
         ("epNeighbourSort", r"epNeighbourSort|initialiseEP")]
NAMES = [n for n, _ in STEPS] + ["countRanks", "readFile", "EdgeLoader4join", "EdgeLoader4take", "parseEdgeBlock", "readBlock"]
def short(sym):
    """A lambda run by the pool, by the functions its mangled name holds."""
    if not sym.startswith("_Z"): return sym
    found = [n for n in NAMES if n in sym or re.search(dict(STEPS).get(n, "$^"), sym)]
    return "lambda of " + ("/".join(found) if found else sym[:60])
samples = []  # (tid, time, leaf, chain)
cur = None
for line in sys.stdin:
    if not line.strip():
        if cur: samples.append(cur); cur = None
        continue
    if not line.startswith(("\t", " " * 8)) or re.match(r"^\s*\d+\s+\d+\.\d+:", line):
        m = re.match(r"^\s*(\d+)\s+(\d+\.\d+):", line)
        if m:
            if cur: samples.append(cur)
            cur = [int(m.group(1)), float(m.group(2)), None, []]
            continue
    if cur is not None:
        parts = line.strip().split(None, 1)
        sym = parts[1] if len(parts) > 1 else "?"
        sym = re.sub(r"\s*\([^()]*\)\s*$", "", sym)  # the dso
        sym = re.sub(r"\+0x[0-9a-f]+$", "", sym)
        if cur[2] is None: cur[2] = sym
        cur[3].append(sym)
if cur: samples.append(cur)
if not samples:
    sys.exit("perf_phases.py: no samples on standard input")
main = min(s[0] for s in samples)  # the process's first thread
def phase(chain):
    for sym in chain:
        if any(re.search(rx, sym) for _, rx in STEPS): return "ordering"
        for name, rx in PHASES:
            if re.search(rx, sym): return name
    return "other"
def step(chain):
    for sym in chain:
        for name, rx in STEPS:
            if re.search(rx, sym): return name
    return "ordering (no step in the chain: page faults)"
# Samples whose chain names no phase (a kernel stack cut short, the page zeroing of a fault) take the
# phase the main thread was in at that time: its first sample of ordering and of walk are the boundaries.
named = [(s, phase(s[3])) for s in samples]
starts = {}
for s, p in named:
    if s[0] == main and p != "other" and p not in starts: starts[p] = s[1]
def at(time):
    cur = "reading"
    for p in ["ordering", "walk"]:
        if p in starts and time >= starts[p]: cur = p
    return cur
unnamed = collections.Counter()
by = collections.defaultdict(list)
for s, p in named:
    if p == "other":
        p = at(s[1]); unnamed[p] += 1
    by[p].append(s)
print("samples placed by time (no phase in their chain):", dict(unnamed))
total = len(samples)
t0 = min(s[1] for s in samples); t1 = max(s[1] for s in samples)
print(f"samples {total}, threads {len(set(s[0] for s in samples))}, span {t1 - t0:.2f} s, busy {total / freq / (t1 - t0):.2f} cores")
def report(name, group, indent=""):
    mt = [s[1] for s in group if s[0] == main]
    span = (max(mt) - min(mt)) if len(mt) > 1 else 0
    busy = len(group) / freq / span if span > 0 else float("nan")
    print(f"{indent}{name}: {len(group)} samples ({100 * len(group) / total:.1f} %), main-thread span {span:.2f} s "
          f"[{(min(mt) - t0) if mt else 0:.2f} .. {(max(mt) - t0) if mt else 0:.2f}], busy {busy:.2f} cores")
    top = collections.Counter(short(s[2]) for s in group).most_common(6)
    for sym, c in top: print(f"{indent}    {100 * c / len(group):5.1f} %  {sym[:110]}")
for name in ["reading", "ordering", "walk"]:
    report(name, by[name])
steps = collections.defaultdict(list)
for s in by["ordering"]: steps[step(s[3])].append(s)
for name, group in sorted(steps.items(), key=lambda kv: -len(kv[1])):
    report(name, group, "  ")
# Per thread, per phase: samples and those in the kernel's page clearing.
CLEAR = ("init_pages_in_batches", "clear_page", "clear_huge_page", "folio_zero", "clear_page_erms", "clear_page_rep")
print("per thread (samples, of which page clearing) by phase:")
tids = sorted(set(s[0] for s in samples))
for name in ["reading", "ordering", "walk"]:
    row = []
    for t in tids:
        g = [s for s in by[name] if s[0] == t]
        c = sum(1 for s in g if any(k in s[2] for k in CLEAR))
        row.append(f"{len(g)}/{c}")
    print(f"  {name}: " + " ".join(row))
tail = [s for s in samples if s[1] > max(x[1] for x in by['walk'] if 'ExactWalk' in x[2])]
print(f"after the last walk sample: {len(tail)} samples over {t1 - max(x[1] for x in by['walk'] if 'ExactWalk' in x[2]):.3f} s;",
      collections.Counter(s[2] for s in tail).most_common(5))
