# Ctrl-C stops a long count, an estimate's runs, the local counts and a peeling (in its rounds: its counts
# take less than the first second) with KeyboardInterrupt, at one worker and at several, and the graph
# stays usable. Each case runs in a child interpreter that gets SIGINT one second into the call (a loaded
# machine may take longer to stop: label `timing`).
import os
import signal
import subprocess
import sys
import time

import pytest

CHILD = r"""
import sys, time, warnings
warnings.simplefilter("ignore")
sys.path.insert(0, sys.argv[1])
import ubcount
from conftest import random_graph
g = ubcount.Graph(*random_graph(5, 300, 300, 60000))
dense = ubcount.Graph(*random_graph(5, 1000, 1000, 800000)) if sys.argv[2] == "local" else None
small = ubcount.Graph([1, 2, 1, 2], [3, 3, 4, 4], [1, 1, 1, 1])
call = {
    "count": lambda: g.count(0, 0, threads=int(sys.argv[3])),
    "estimates": lambda: g.estimates(0, 3, 300, runs=10 ** 6, threads=int(sys.argv[3])),
    "local": lambda: dense.local_counts(0, per="edge", expected=True, threads=int(sys.argv[3])),
    "peel": lambda: g.peel(0, per="edge", threads=int(sys.argv[3])),
}[sys.argv[2]]
print("calling", flush=True)
try:
    call()
    print("finished")
except KeyboardInterrupt:
    print("interrupted", small.count(0.5))
"""


@pytest.mark.parametrize("what", ["count", "estimates", "local", "peel"])
@pytest.mark.parametrize("threads", [1, 3])
def test_ctrl_c_stops_the_call(what, threads):
    here = os.path.dirname(os.path.abspath(__file__))
    child = subprocess.Popen([sys.executable, "-c", CHILD, here, what, str(threads)], stdout=subprocess.PIPE,
                             text=True)
    assert child.stdout.readline() == "calling\n"
    time.sleep(1)
    child.send_signal(signal.SIGINT)
    sent = time.monotonic()
    out, _ = child.communicate(timeout=60)
    assert out == "interrupted 1\n"
    assert time.monotonic() - sent < 10
