// One case that cannot run: skipped here, a failure in CI (tests/support/test_skips.py).
#include <gtest/gtest.h>

#include "mavrole_test/skip_or_fail.h"

TEST(SkipOrFail, MissingComponent) {
    SKIP_OR_FAIL() << "needs demo-tool (package demo-package)";
    FAIL() << "ran past the skip";
}
