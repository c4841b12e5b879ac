"""Imported first by the Python benchmarks: puts the test support (tests/support/python, the
mavrole_test package) and the application's end-to-end helpers (app/tests/e2e) on the
path, of this process and of the Python programs it starts, as ctest does for the tests."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PATHS = [os.path.join(ROOT, "tests", "support", "python"), os.path.join(ROOT, "app", "tests", "e2e")]

sys.path[1:1] = [p for p in PATHS if p not in sys.path]
os.environ["PYTHONPATH"] = os.pathsep.join(PATHS + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
