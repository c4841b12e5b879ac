#!/usr/bin/env python3
"""Runs test modules as `python3 -m unittest` does (the same arguments; run as `python3 -m
mavrole_test.run_unittest`, it finds the modules in the working directory as that does), with
two differences that keep a skip from reading as a pass:

- a run in which a test was skipped and none failed exits with 77, which ctest reports as
  skipped (SKIP_RETURN_CODE 77);
- in CI (CI=true), where scripts/setup installed every component the tests need, a skip is a
  failure that keeps its reason: the missing package, or the time a step took."""
import os
import sys
import unittest

SKIPPED = 77


def in_ci():
    return os.environ.get("CI") == "true"


class Result(unittest.TextTestResult):
    def addSkip(self, test, reason):
        if not in_ci():
            super().addSkip(test, reason)
            return
        try:
            raise AssertionError(f"skipped in CI, where nothing may be: {reason}")
        except AssertionError:
            self.addFailure(test, sys.exc_info())


class Runner(unittest.TextTestRunner):
    resultclass = Result


def main():
    program = unittest.main(module=None, argv=[sys.argv[0], *sys.argv[1:]], testRunner=Runner, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        sys.exit(SKIPPED)
    sys.exit(0)


if __name__ == "__main__":
    main()
