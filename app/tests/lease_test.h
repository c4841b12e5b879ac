// The fixture of the tests that read remote files through the fake lease core: its state
// reset, a fresh temporary folder and a lease source on the fake core.
#pragma once

#include "bridge/lease_source.h"
#include "fake_leases.h"
#include "mavrole_test/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fake_leases {

class LeaseTest : public ::testing::Test {
protected:
    explicit LeaseTest(const std::string &prefix) : temp(prefix) {}

    // A fixture sets up what cannot fail in its constructor; one with a SetUp() of its own
    // calls this first, under ASSERT_NO_FATAL_FAILURE.
    void SetUp() override {
        reset();
        ASSERT_FALSE(temp.str().empty());
        source = std::make_shared<bridge::LeaseSource>(api(), reinterpret_cast<QxCore *>(0x1000));
    }

    mavrole_test::TempDir temp;
    std::shared_ptr<bridge::LeaseSource> source;
};

}  // namespace fake_leases
