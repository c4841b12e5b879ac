"""Imported first by the Python benchmarks: puts the test support (tests/support/python, the
mavrole_test package) and the application's end-to-end helpers (app/tests/e2e) on the
path, of this process and of the Python programs it starts, as ctest does for the tests.
Also where the benchmarks find the build they measure and its programs."""
import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PATHS = [os.path.join(ROOT, "tests", "support", "python"), os.path.join(ROOT, "app", "tests", "e2e")]

sys.path[1:1] = [p for p in PATHS if p not in sys.path]
os.environ["PYTHONPATH"] = os.pathsep.join(PATHS + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])


def arguments(runs=None):
    """The command line a benchmark starts from: --build, the build it measures, and (given a
    default number of `runs`) --runs; the benchmark adds its own."""
    parser = argparse.ArgumentParser()
    if runs is not None:
        parser.add_argument("--runs", type=int, default=runs)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    return parser


def program(build, variable, *path):
    """A program to measure: the one the environment variable names, else the one in `build`."""
    return os.environ.get(variable) or os.path.join(build, *path)
