// Conversions and the fault guard behind the exported C functions.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "api.h"
#include "ffi_args.h"

struct QxCore {
    std::unique_ptr<api::Core> core;
};

struct QxFileLease {
    RemoteFileLease lease;
};

namespace ffi {

// Runs an exported function's body; an internal fault ends the process instead of
// unwinding into the host.
template <class F>
auto guard(F body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        std::abort();
    }
}

// The common tail of the command functions: false for a NULL handle or a refused send.
bool send_command(QxCore *core, Status (api::Core::*method)());

}  // namespace ffi
