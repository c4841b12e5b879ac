#include "arrangement/arranged_device.h"

namespace arrangement {

const char *ArrangedDevice::symbol() const {
    if (platform == "windows") return "pc";
    if (platform == "android") return "smartphone";
    if (platform == "macos") return "laptopcomputer";
    return "desktopcomputer";
}

}  // namespace arrangement
