"""Imported first by the Python benchmarks: puts the test support (tests/support/python, the
mavrole_test package) and the application's end-to-end helpers (app/tests/e2e) on the
path, of this process and of the Python programs it starts, as ctest does for the tests.
Also where the benchmarks find the build they measure and its programs."""
import argparse
import importlib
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


# The programs a benchmark starts: the module variable through which the test support starts
# it, the environment variable that may name it, and its place in a build.
PROGRAMS = {
    "app": ("mavrole_test.app", "APP", "MAVROLE_APP", ("app", "mavrole")),
    "model_host": ("mavrole_test.app", "MODEL_HOST", "MAVROLE_MODEL_HOST", ("app", "tests", "mavrole-model-host")),
    "core_host": ("mavrole_test.core_host", "CORE_HOST", "MAVROLE_CORE_HOST", ("tools", "core-host")),
    "x_probe": ("mavrole_test.desk", "X_PROBE", "MAVROLE_X_PROBE", ("app", "tests", "mavrole-x-probe")),
    "tray_standin": ("test_app_tray", "TRAY_STANDIN", "MAVROLE_TRAY_STANDIN", ("app", "tests", "tray-standin")),
}


def use(build, *names):
    """Starts the named programs (keys of PROGRAMS) from `build`, or where the environment says."""
    for name in names:
        module, variable, environment, path = PROGRAMS[name]
        setattr(importlib.import_module(module), variable, os.environ.get(environment) or os.path.join(build, *path))
