# What the module's tests share: the tools of the build under test (UBCOUNT_BIN, UBLOCAL_BIN, UBPEEL_BIN, set
# by CTest) run on the same files, and small graphs to run them on.
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("UBCOUNT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"
BAD = SOURCE / "tests" / "data" / "bad"


def run_tool(binary, args, env=None):
    """Runs a tool; returns (status, standard output lines, standard error lines)."""
    full = dict(os.environ)
    full.pop("UBCOUNT_SEED", None)
    full.update(env or {})
    done = subprocess.run([binary, *map(str, args)], capture_output=True, text=True, env=full, timeout=600)
    return done.returncode, done.stdout.splitlines(), done.stderr.splitlines()


def ubcount_cli(*args, seed=None):
    env = {"UBCOUNT_SEED": str(seed)} if seed is not None else {}
    return run_tool(os.environ["UBCOUNT_BIN"], args, env)


def ublocal_cli(*args):
    return run_tool(os.environ["UBLOCAL_BIN"], args)


def ubpeel_cli(*args):
    return run_tool(os.environ["UBPEEL_BIN"], args)


def value_of(lines, head):
    """The text after `head` on the line that begins with it."""
    found = [line[len(head):] for line in lines if line.startswith(head)]
    assert len(found) == 1, (head, lines)
    return found[0]


def write_graph(directory, u, v, p, vertices=None):
    """The two files of a graph; returns their paths."""
    if vertices is None:
        vertices = np.unique(np.concatenate([u, v]))
    vf, ef = directory / "vertices.tsv", directory / "edges.tsv"
    vf.write_text("".join(f"{x}\n" for x in vertices))
    ef.write_text("".join(f"{a}\t{b}\t{q!r}\n" for a, b, q in zip(u.tolist(), v.tolist(), p.tolist())))
    return vf, ef


def random_graph(seed, left, right, edges, dyadic=True):
    """A seeded random bipartite graph: ids 0 .. left - 1 and 1000 .. 1000 + right - 1, repeated edges
    possible, probabilities multiples of 1/8 (so that no product lands within rounding of t) or uniform."""
    rng = np.random.default_rng(seed)
    u = rng.integers(0, left, edges, dtype=np.int64)
    v = rng.integers(1000, 1000 + right, edges, dtype=np.int64)
    p = rng.integers(1, 9, edges) / 8.0 if dyadic else rng.random(edges)
    return u, v, p


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    """A random graph of 3,000 edges with no repeated edge, and its files."""
    u, v, p = random_graph(11, 60, 80, 4000)
    _, first = np.unique(u * 100000 + v, return_index=True)
    keep = np.sort(first)[:3000]
    u, v, p = u[keep], v[keep], p[keep]
    vf, ef = write_graph(tmp_path_factory.mktemp("generated"), u, v, p)
    return u, v, p, vf, ef
