// A session's pairing by a code both users confirm, while it runs.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/clock.h"

namespace runtime {

struct PairingState {
    enum class Stage { Exchanging, Confirming };
    Stage stage = Stage::Exchanging;
    std::uint32_t code = 0;
    Instant started;
    std::array<std::uint8_t, 32> nonce{};
    bool committer = false;
    bool accepted_here = false;
    bool accepted_there = false;
    bool commitment_received = false;
    std::array<std::uint8_t, 32> commitment{};
};

}  // namespace runtime
