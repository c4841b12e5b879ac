// Feeds arbitrary text to the configuration reader and its validation: no input
// may crash them, and a document that reads must also validate without faults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto config = model::read_config_text(text);
    if (config) (void)config->validate();
    return 0;
}
