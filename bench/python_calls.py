#!/usr/bin/env python3
# One call of the module, timed inside the interpreter, beside the command line doing the same work
# (bench/results/2027-01-05-python.md):
#   python_calls.py arrays EDGES                       Graph(u, v, p) from int32/int64/float64 arrays of the
#                                                      edge file (read with pandas before the clock)
#   python_calls.py count T MODE VERTICES EDGES        from_files, then g.count(t, mode)
#   python_calls.py estimate T MODE SAMPLES VERTICES EDGES   from_files, then g.estimate(..., seed=1)
# With --again first, count and estimate make the call twice and time the second (a process that has
# counted before).
# Prints on standard error the seconds of each step and, for arrays, the memory the call added to the
# process (its peak resident set less the resident set before the call, from /proc/self/status) and the
# arrays' bytes.
import sys
import time

import ubcount


def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024
    raise KeyError(field)


again = sys.argv[1] == "--again"
if again:
    del sys.argv[1]
what = sys.argv[1]
if what == "arrays":
    import numpy as np
    import pandas as pd

    frame = pd.read_csv(sys.argv[2], sep="\t", header=None, dtype={0: np.int32, 1: np.int32, 2: np.float64})
    u, v, p = (frame[k].to_numpy().copy() for k in range(3))
    del frame
    arrays = u.nbytes + v.nbytes + p.nbytes
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak resident set starts again from here
    before = status("VmRSS")
    start = time.perf_counter()
    g = ubcount.Graph(u, v, p)
    seconds = time.perf_counter() - start
    print(f"arrays {seconds:.3f} s, added {(status('VmHWM') - before) / 2**20:.0f} MiB, "
          f"arrays {arrays / 2**20:.0f} MiB", file=sys.stderr)
else:
    files = sys.argv[-2:]
    start = time.perf_counter()
    g = ubcount.Graph.from_files(*files)
    loaded = time.perf_counter()
    for _ in range(2 if again else 1):
        loaded = time.perf_counter() if again else loaded
        if what == "count":
            g.count(float(sys.argv[2]), int(sys.argv[3]))
        else:
            g.estimate(float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), seed=1)
    done = time.perf_counter()
    print(f"load {loaded - start:.3f} s, {what} {done - loaded:.3f} s", file=sys.stderr)
