#!/usr/bin/env python3
# One call of the module, timed inside the interpreter, for bench/pairs.sh against the command line:
#   python_calls.py arrays VERTICES EDGES      Graph(u, v, p) from arrays of the edge file (read before the clock)
#   python_calls.py count T MODE VERTICES EDGES     from_files, then g.count(t, mode)
#   python_calls.py estimate T MODE SAMPLES VERTICES EDGES   from_files, then g.estimate(t, mode, samples, seed=1)
# Prints the call's seconds on standard error (the loading, for count and estimate, apart).
import sys
import time

import numpy as np

import ubcount

what = sys.argv[1]
if what == "arrays":
    raw = np.fromfile(sys.argv[3], sep=" ").reshape(-1, 3)  # whitespace-separated "u v p" lines
    u, v, p = raw[:, 0].astype(np.int32), raw[:, 1].astype(np.int32), raw[:, 2].copy()
    del raw
    start = time.perf_counter()
    g = ubcount.Graph(u, v, p)
    print(f"arrays {time.perf_counter() - start:.3f} s", file=sys.stderr)
else:
    files = sys.argv[-2:]
    start = time.perf_counter()
    g = ubcount.Graph.from_files(*files)
    loaded = time.perf_counter()
    if what == "count":
        g.count(float(sys.argv[2]), int(sys.argv[3]))
    else:
        g.estimate(float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), seed=1)
    done = time.perf_counter()
    print(f"load {loaded - start:.3f} s, {what} {done - loaded:.3f} s", file=sys.stderr)
