"""A skip reads as skipped, never as passed, and in CI (CI=true) it is a failure that keeps
its reason: Python tests through run_unittest.py, GoogleTest cases through SKIP_OR_FAIL."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

# The runner as ctest starts it (mavrole_test on PYTHONPATH).
RUNNER = ["-m", "mavrole_test.run_unittest"]
DEMO = os.environ.get("MAVROLE_SKIP_DEMO", "")

# Every way a Python test skips: in the body, by decorator, in setUpClass, in setUpModule.
SAMPLES = {
    "sample_body": """
        import unittest
        class T(unittest.TestCase):
            def test_ok(self): pass
            def test_skip(self): self.skipTest("needs demo-tool (package demo-package)")
    """,
    "sample_decorator": """
        import unittest
        @unittest.skipUnless(False, "needs demo-tool (package demo-package)")
        class T(unittest.TestCase):
            def test_a(self): pass
    """,
    "sample_class": """
        import unittest
        class T(unittest.TestCase):
            @classmethod
            def setUpClass(cls): raise unittest.SkipTest("needs demo-tool (package demo-package)")
            def test_a(self): pass
    """,
    "sample_module": """
        import unittest
        def setUpModule(): raise unittest.SkipTest("needs demo-tool (package demo-package)")
        class T(unittest.TestCase):
            def test_a(self): pass
    """,
}


def run(args, ci, cwd=None):
    env = {k: v for k, v in os.environ.items() if k != "CI"}
    if ci:
        env["CI"] = "true"
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=120)


class Skips(unittest.TestCase):
    def test_python_skip_is_skipped_here_and_fails_in_ci(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in SAMPLES.items():
                with open(os.path.join(folder, name + ".py"), "w") as f:
                    f.write(textwrap.dedent(text))
            for name in SAMPLES:
                with self.subTest(name):
                    here = run([sys.executable, *RUNNER, "-v", name], ci=False, cwd=folder)
                    self.assertEqual(here.returncode, 77, here.stderr)
                    ci = run([sys.executable, *RUNNER, "-v", name], ci=True, cwd=folder)
                    self.assertEqual(ci.returncode, 1, ci.stderr)
                    self.assertIn("skipped in CI", ci.stderr)
                    self.assertIn("package demo-package", ci.stderr)

    def test_gtest_skip_is_skipped_here_and_fails_in_ci(self):
        if not DEMO:
            self.fail("needs MAVROLE_SKIP_DEMO (the skip_or_fail_demo target)")
        here = run([DEMO], ci=False)
        self.assertEqual(here.returncode, 0, here.stdout)
        self.assertIn("[  SKIPPED ]", here.stdout)
        ci = run([DEMO], ci=True)
        self.assertNotEqual(ci.returncode, 0, ci.stdout)
        self.assertNotIn("[  SKIPPED ]", ci.stdout)
        self.assertIn("package demo-package", ci.stdout)
        self.assertNotIn("ran past the skip", ci.stdout)


if __name__ == "__main__":
    unittest.main()
