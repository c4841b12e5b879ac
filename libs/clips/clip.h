// A clip: one set of files a peer offered, as the application publishes it into the
// file domain. Shared by the application and the file provider; Qt-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace clips {

struct ClipEntry {
    std::string path;  // relative, components separated by "/"
    std::uint64_t size = 0;
    bool dir = false;
    bool operator==(const ClipEntry &) const = default;
};

struct Clip {
    std::string id;
    std::string peer;
    std::uint32_t transfer = 0;
    double created = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::vector<ClipEntry> entries;
    bool operator==(const Clip &) const = default;
};

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double reference_epoch = 978307200.0;

// The core's offered-files manifest as the application reads it.
struct Manifest {
    std::uint32_t transfer = 0;
    std::vector<ClipEntry> entries;
    bool operator==(const Manifest &) const = default;
};

nlohmann::json encode_clip(const Clip &clip);
std::optional<Clip> decode_clip(const nlohmann::json &value);
std::optional<Clip> decode_clip_text(std::string_view text);
std::optional<Manifest> decode_manifest(const nlohmann::json &value);

}  // namespace clips
