# The module against the command line: every method on the example graph and on generated graphs, graphs
# from arrays against the same graphs from files, the readers' failures and warnings, bad arrays, threads,
# the interpreter's lock, and the README's example.
import os
import re
import threading
import time
import tracemalloc
import warnings

import numpy as np
import pytest

import ubcount
from conftest import (BAD, EXAMPLES, SOURCE, random_graph, ublocal_cli, ubcount_cli, ubpeel_cli, value_of,
                      write_graph)

EXAMPLE = (EXAMPLES / "vertices.tsv", EXAMPLES / "edges.tsv")
THRESHOLDS = [0, 0.1, 0.3, 0.5, 1]


def graphs(generated):
    return {"example": EXAMPLE, "generated": generated[3:]}


@pytest.mark.parametrize("which", ["example", "generated"])
def test_count_is_the_command_lines(which, generated):
    vf, ef = graphs(generated)[which]
    g = ubcount.Graph.from_files(vf, ef)
    for t in THRESHOLDS:
        for mode in (0, 1, 2):
            status, out, _ = ubcount_cli(mode, t, vf, ef)
            assert status == 0
            assert g.count(t, mode) == int(value_of(out, "UBF Count: ")), (t, mode)


@pytest.mark.parametrize("which", ["example", "generated"])
def test_same_seed_estimates_are_the_command_lines_to_every_digit(which, generated):
    vf, ef = graphs(generated)[which]
    g = ubcount.Graph.from_files(vf, ef)
    for mode in (3, 4, 5, 6):
        for t, samples, seed in ((0.3, 20, 42), (0.1, 25, 7), (0, 10, 0)):
            status, out, _ = ubcount_cli(mode, t, vf, ef, samples, seed=seed)
            assert status == 0
            assert f"{g.estimate(t, mode, samples, seed=seed):.6g}" == value_of(out, "UBF Estimation: ")
            if mode in (5, 6):
                assert f"{g.alpha(t, seed=seed):.6g}" == value_of(out, "Alpha: ")


def results_file(tmp_path, mode, t, vf, ef, samples, seed):
    path = tmp_path / f"runs{mode}.csv"
    status, _, _ = ubcount_cli(mode, t, vf, ef, samples, path, seed=seed)
    assert status == 0
    return [line.split(",") for line in path.read_text().splitlines() if not line.startswith("Total")]


@pytest.mark.parametrize("mode", [13, 14, 15, 16])
def test_estimates_are_the_results_files(mode, tmp_path):
    vf, ef = EXAMPLE
    g = ubcount.Graph.from_files(vf, ef)
    rows = results_file(tmp_path, mode, 0.3, vf, ef, 20, 5)
    got = g.estimates(0.3, mode - 10, 20, seed=5)
    if mode in (15, 16):
        values, alphas = got
        assert [f"{a:.6f}" for a in alphas] == [r[1] for r in rows]
        assert [f"{x:.6f}" for x in values] == [r[2] for r in rows]
    else:
        assert [f"{x:.6f}" for x in got] == [r[1] for r in rows]
    # The first runs of fewer are the same; mode 13 to 16 names the same estimator.
    short = g.estimates(0.3, mode, 20, runs=7, seed=5)
    assert np.array_equal(short[0] if mode > 14 else short, (got[0] if mode > 14 else got)[:7])


def test_estimates_without_a_seed_differ():
    g = ubcount.Graph.from_files(*EXAMPLE)
    assert len({g.estimate(0.1, 4, 30) for _ in range(8)}) > 1


@pytest.mark.parametrize("which", ["example", "generated"])
def test_local_counts_are_ublocals(which, generated):
    vf, ef = graphs(generated)[which]
    g = ubcount.Graph.from_files(vf, ef)
    for t in (0, 0.3):
        status, out, _ = ublocal_cli(t, vf, ef)
        assert status == 0
        want = {int(a): int(b) for a, b in (line.split("\t") for line in out)}
        counts = g.local_counts(t)
        assert counts.dtype == np.int64 and len(counts) == len(g.vertices)
        assert {int(x): int(c) for x, c in zip(g.vertices, counts)} == want
        status, out, _ = ublocal_cli("--per", "edge", "--expected", t, vf, ef)
        assert status == 0
        counts, expected = g.local_counts(t, per="edge", expected=True)
        u, v, _ = g.edges
        got = [f"{a}\t{b}\t{c}\t{x:.12g}" for a, b, c, x in zip(u, v, counts, expected)]
        assert got == out


@pytest.fixture(scope="session")
def repeated(tmp_path_factory):
    """A small random graph with repeated edges and a loop, and its files."""
    u, v, p = random_graph(23, 14, 12, 240)
    u, v, p = np.append(u, 3), np.append(v, 3), np.append(p, 1.0)
    return u, v, p, *write_graph(tmp_path_factory.mktemp("repeated"), u, v, p)


@pytest.mark.filterwarnings("ignore:ubcount. warning")
@pytest.mark.parametrize("which", ["example", "generated", "repeated"])
def test_peel_is_ubpeels(which, generated, repeated):
    vf, ef = {**graphs(generated), "repeated": repeated[3:]}[which]
    g = ubcount.Graph.from_files(vf, ef)
    u, v, _ = g.edges
    for t in THRESHOLDS:
        status, by_line, _ = ubpeel_cli(t, vf, ef)
        assert status == 0
        status, by_vertex, _ = ubpeel_cli("--per", "vertex", t, vf, ef)
        assert status == 0
        # ubpeel prints a vertex listed twice once, at its first line.
        want = {int(a): int(b) for a, b in (line.split("\t") for line in by_vertex)}
        assert len(want) == len(by_vertex)
        for threads in (1, 3):
            numbers = g.peel(t, threads=threads)
            assert numbers.dtype == np.int64
            assert [f"{a}\t{b}\t{n}" for a, b, n in zip(u, v, numbers)] == by_line, (t, threads)
            tips = g.peel(t, per="vertex", threads=threads)
            assert tips.dtype == np.int64 and len(tips) == len(g.vertices)
            assert {int(x): int(n) for x, n in zip(g.vertices, tips)} == want, (t, threads)
    assert g.peel(0.3).any() and g.peel(0.3, per="vertex").any()  # (not a graph of zeros)


def test_peel_odd_cycle_is_ubpeels_error(tmp_path):
    u, v, p = np.array([5, 1, 3, 4]), np.array([5, 3, 4, 1]), np.array([1, 0.5, 0.5, 0.5])
    vf, ef = write_graph(tmp_path, u, v, p)
    status, out, err = ubpeel_cli("--per", "vertex", 0.5, vf, ef)
    assert status == 4 and out == ["Incorrect Edge File"]
    with pytest.warns(UserWarning):
        g = ubcount.Graph.from_files(vf, ef)
    with pytest.raises(ValueError) as caught:
        g.peel(0.5, per="vertex")
    assert caught.value.status == 4
    assert str(caught.value) == err[-1] == f"ubpeel: {ef}:3: the line 3 4 closes a cycle of odd length: --per vertex needs two sides"
    with pytest.warns(UserWarning):
        h = ubcount.Graph(u, v, p)
    with pytest.raises(ValueError) as caught:
        h.peel(0.5, per="vertex")
    assert caught.value.status == 4
    assert str(caught.value) == ("ubpeel: edges: position 2: the line 3 4 closes a cycle of odd length: "
                                 "--per vertex needs two sides")
    # Per edge the sides are not needed.
    status, out, _ = ubpeel_cli(0.5, vf, ef)
    assert status == 0 and [f"{a}\t{b}\t{n}" for a, b, n in zip(u, v, g.peel(0.5))] == out
    assert h.peel(0.5).tolist() == g.peel(0.5).tolist()


def test_arrays_give_the_graph_of_the_files(generated):
    u, v, p, vf, ef = generated
    files = ubcount.Graph.from_files(vf, ef)
    for ids in (np.int32, np.int64):
        g = ubcount.Graph(u.astype(ids), v.astype(ids), p)
        assert np.array_equal(g.vertices, files.vertices)
        for a, b in zip(g.edges, files.edges):
            assert np.array_equal(a, b)
        for t in (0, 0.2, 0.6):
            assert g.count(t) == files.count(t)
            assert g.estimate(t, 4, 100, seed=3) == files.estimate(t, 4, 100, seed=3)
            assert np.array_equal(g.local_counts(t), files.local_counts(t))
            assert np.array_equal(g.peel(t), files.peel(t))
            assert np.array_equal(g.peel(t, per="vertex"), files.peel(t, per="vertex"))
    lists = ubcount.Graph(u.tolist(), v.tolist(), p.tolist(), vertices=files.vertices.tolist())
    assert lists.count(0.2) == files.count(0.2)


def test_vertex_order_repeats_and_defaults():
    g = ubcount.Graph(np.array([3, 1, 3]), np.array([-7, -7, 9]), [0.5, 1, 0.25])
    assert g.vertices.tolist() == [-7, 1, 3, 9]
    assert len(g) == 3 and repr(g) == "<ubcount.Graph: 4 vertices, 3 edges>"
    u, v, p = g.edges
    assert (u.tolist(), v.tolist(), p.tolist()) == ([3, 1, 3], [-7, -7, 9], [0.5, 1, 0.25])
    with pytest.warns(UserWarning, match=r"vertices: 1 repeated vertex id, the first at position 2 \(vertex 3\)"):
        h = ubcount.Graph([3, 1, 3], [-7, -7, 9], [0.5, 1, 0.25], vertices=[9, 3, 3, 1, -7, 4])
    assert h.vertices.tolist() == [9, 3, 3, 1, -7, 4]
    assert h.local_counts(0).tolist() == [0, 0, 0, 0, 0, 0]
    assert h.peel(0, per="vertex").tolist() == [0, 0, 0, 0, 0, 0]
    with pytest.warns(UserWarning, match="1 repeated vertex id"):
        square = ubcount.Graph([1, 1, 2, 2], [3, 4, 3, 4], [1] * 4, vertices=[4, 1, 1, 9, 2, 3])
    assert square.peel(0, per="vertex").tolist() == [1, 1, 1, 0, 1, 1]
    assert square.peel(0).tolist() == [1, 1, 1, 1]


def test_arrays_warnings():
    with pytest.warns(UserWarning) as caught:
        ubcount.Graph([1, 2, 1, 4, 4], [5, 5, 5, 4, 6], [0.5] * 5)
    assert [str(w.message) for w in caught] == [
        "ubcount: warning: edges: 1 repeated edge, the first at position 2 (vertices 1 and 5)",
        "ubcount: warning: edges: 1 loop, the first at position 3 (vertex 4)",
    ]


BAD_ARRAYS = [
    (([1, 2], [3, 4], [0.5, 1.5]), {}, "p[1]: 1.5 is not a probability in [0, 1]"),
    (([1, 2], [3, 4], [-0.0, -0.25]), {}, "p[1]: -0.25 is not a probability in [0, 1]"),
    (([1, 2], [3, 4], [float("nan"), 1]), {}, "p[0]: nan is not a probability in [0, 1]"),
    (([1, 2], [3, 4], [0.5]), {}, "u, v and p must be of one length, not 2, 2 and 1"),
    (([1, 2], [3], [0.5, 0.5]), {}, "u, v and p must be of one length, not 2, 1 and 2"),
    (([1, 2 ** 31], [3, 4], [0.5, 0.5]), {}, "u[1]: 2147483648 is outside the signed 32-bit range"),
    (([1, 2], [3, -2 ** 31 - 1], [0.5, 0.5]), {}, "v[1]: -2147483649 is outside the signed 32-bit range"),
    (([1, 2], [3, 4], [0.5, 2]), {"vertices": [1, 2, 3]}, "v[1]: vertex 4 is not in vertices"),
    (([1, 9], [3, 4], [0.5, 2]), {"vertices": [1, 2, 3, 4]}, "u[1]: vertex 9 is not in vertices"),
    (([1, 2], [3, 4], [0.5, 0.5]), {"vertices": [1, 2, 3, 4, 2 ** 40]},
     "vertices[4]: 1099511627776 is outside the signed 32-bit range"),
    (([[1], [2]], [3, 4], [0.5, 0.5]), {}, "u: a one-dimensional array, not 2 dimensions"),
]


@pytest.mark.parametrize("args,kwargs,message", BAD_ARRAYS)
def test_bad_arrays(args, kwargs, message):
    with pytest.raises(ValueError) as caught:
        ubcount.Graph(*args, **kwargs)
    assert str(caught.value) == message


def test_ids_must_be_integers():
    with pytest.raises(TypeError, match="u: integer ids, not float64"):
        ubcount.Graph([1.5], [2], [1])


def bad_file_cases():
    vertices = BAD / "vertices.tsv"
    empty = BAD / "e_empty.tsv"
    cases = [(f, empty) for f in sorted(BAD.glob("v_*"))] + [(vertices, f) for f in sorted(BAD.glob("e_*"))]
    cases += [(BAD / "missing.tsv", empty), (vertices, BAD / "missing.tsv"), (BAD, empty)]
    return cases


@pytest.mark.parametrize("vf,ef", bad_file_cases(), ids=lambda p: p.name)
def test_files_fail_and_warn_as_the_command_line(vf, ef):
    status, _, err = ubcount_cli(4, 0.3, vf, ef, 0)
    if status == 0:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            g = ubcount.Graph.from_files(vf, ef)
        assert [str(w.message) for w in caught] == err
        assert g.count(0.0625, 1) == int(ubcount_cli(1, 0.0625, vf, ef)[1][1].split(": ")[1])
        return
    with pytest.raises((ValueError, OSError)) as caught:
        ubcount.Graph.from_files(vf, ef)
    assert caught.value.status == status
    if isinstance(caught.value, OSError):
        assert f"ubcount: {caught.value.filename}: {caught.value.strerror}" == err[-1]
        assert isinstance(caught.value, FileNotFoundError) == ("missing" in str(caught.value.filename))
    else:
        assert str(caught.value) == err[-1]


def test_bad_arguments():
    g = ubcount.Graph.from_files(*EXAMPLE)
    cases = [
        (lambda: g.count(1.5), "t = 1.5 is not a threshold in [0, 1]"),
        (lambda: g.count(float("nan")), "t = nan is not a threshold in [0, 1]"),
        (lambda: g.count(0.3, 4), "mode 4 is not an exact mode (0, 1 or 2)"),
        (lambda: g.estimate(0.3, 1), "mode 1 is not an estimator (3, 4, 5 or 6)"),
        (lambda: g.estimate(0.3, 14), "mode 14 is not an estimator (3, 4, 5 or 6)"),
        (lambda: g.estimate(0.3, 4, 68), "samples=68 is more than the 67 edges to sample from"),
        (lambda: g.estimate(0.3, 3), "samples=1000 is more than the 30 vertices to sample from"),
        (lambda: g.estimate(0.3, 4, -1), "samples=-1: a whole number >= 0"),
        (lambda: g.estimate(0.3, 4, 5, seed=2 ** 32), "seed=4294967296: a whole number from 0 to 4294967295"),
        (lambda: g.estimates(0.3, 4, 5, runs=-2), "runs=-2: a whole number >= 0"),
        (lambda: g.local_counts(0.3, per="line"), "per='line': \"vertex\" or \"edge\""),
        (lambda: g.peel(0.3, per="vertices"), "per='vertices': \"vertex\" or \"edge\""),
        (lambda: g.peel(-0.5), "t = -0.5 is not a threshold in [0, 1]"),
        (lambda: g.peel(0.3, threads=-1), "threads=-1: a whole number from 1 to 2147483647"),
        (lambda: g.count(0.3, threads=0), "threads=0: a whole number from 1 to 2147483647"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == message
    assert g.estimate(0.3, 4, 0, seed=1) == 0


def test_the_same_at_any_worker_count(generated, monkeypatch):
    g = ubcount.Graph.from_files(*generated[3:])
    want = (g.count(0.2, threads=1), g.estimate(0.2, 3, 50, seed=9, threads=1),
            g.local_counts(0.2, per="edge", threads=1).tolist())
    for threads in (2, 3, 8):
        assert want == (g.count(0.2, threads=threads), g.estimate(0.2, 3, 50, seed=9, threads=threads),
                        g.local_counts(0.2, per="edge", threads=threads).tolist())
    monkeypatch.setenv("UBCOUNT_THREADS", "3")
    assert g.count(0.2) == want[0]
    monkeypatch.setenv("UBCOUNT_THREADS", "0x3")
    with pytest.raises(ValueError, match='UBCOUNT_THREADS must be a whole number from 1 to 2147483647, not "0x3"'):
        g.count(0.2)


@pytest.mark.filterwarnings("ignore:ubcount. warning")
def test_the_interpreter_runs_on_while_counting():
    u, v, p = random_graph(5, 300, 300, 20000)
    g = ubcount.Graph(u, v, p)
    ticks = [0]
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks[0] += 1

    other = threading.Thread(target=tick)
    other.start()
    try:
        for _ in range(50):  # a count long enough to tell
            before = ticks[0]
            start = time.perf_counter()
            got = g.count(0, 0, threads=1)
            if time.perf_counter() - start > 0.2:
                break
        assert ticks[0] - before > 1000
    finally:
        stop.set()
        other.join()
    # Two threads counting at once get the answers of one.
    results = []
    workers = [threading.Thread(target=lambda: results.append(g.count(0, 0, threads=2))) for _ in range(2)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert results == [got, got]


@pytest.mark.filterwarnings("ignore:ubcount. warning")
def test_a_million_edges_from_arrays_without_a_copy_beyond_one():
    u, v, p = random_graph(3, 5000, 5000, 10 ** 6, dyadic=False)
    for ids in (np.int32, np.int64):
        a, b = u.astype(ids), v.astype(ids)
        tracemalloc.start()
        g = ubcount.Graph(a, b, p, threads=2)
        _, peak = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        assert len(g) == 10 ** 6
        assert peak < 1 << 20, peak  # no copy of the arrays
    # Arrays of another type are converted once each.
    small = u.astype(np.int16), v.astype(np.int16), p.astype(np.float32)
    tracemalloc.start()
    ubcount.Graph(*small)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert peak <= 10 ** 6 * 24 + (1 << 20), peak


def test_the_readme_example_is_examples_from_python():
    readme = (SOURCE / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", readme, re.S)
    assert blocks == [(EXAMPLES / "from_python.py").read_text()]
