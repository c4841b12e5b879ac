// Offered file sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "events.h"
#include "result.h"

namespace files {

// One entry of a files manifest: a relative "/"-separated path.
struct Entry {
    std::string path;
    std::uint64_t size = 0;
    bool dir = false;
    bool operator==(const Entry &) const = default;
};

Result<Entry> read_entry(const Json &value);
Result<std::vector<Entry>> read_entries(const Json &value);

}  // namespace files
