// A device as the arrangement editor draws it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arrangement/geometry.h"

namespace arrangement {

struct ArrangedDevice {
    enum class State { connected, online, offline };
    std::string id;
    std::string name;
    std::optional<std::string> platform;
    std::vector<Display> displays;  // in the device's own space
    std::optional<Offset> offset;   // none: not placed
    State state = State::offline;

    // The symbol standing for the device's platform: "pc" for "windows", "smartphone"
    // for "android", "laptopcomputer" for "macos", "desktopcomputer" for anything else.
    const char *symbol() const;
    bool operator==(const ArrangedDevice &) const = default;
};

}  // namespace arrangement
