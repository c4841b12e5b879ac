// A case that cannot run here (a component missing, not root) is skipped; in CI (CI=true),
// where scripts/setup installed every component the tests need, the same case fails and
// says what was missing. Use like GTEST_SKIP():  SKIP_OR_FAIL() << "needs ...";
#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace mavrole_test {

inline bool in_ci() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace mavrole_test

#define SKIP_OR_FAIL()                                                                                       \
    return ::testing::internal::AssertHelper(mavrole_test::in_ci()                                           \
                                                 ? ::testing::TestPartResult::kFatalFailure                  \
                                                 : ::testing::TestPartResult::kSkip,                         \
                                             __FILE__, __LINE__,                                             \
                                             mavrole_test::in_ci() ? "skipped in CI, where nothing may be"   \
                                                                   : "Skipped") = ::testing::Message()
