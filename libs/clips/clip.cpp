#include "clip.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace clips {
namespace {

std::optional<ClipEntry> decode_entry(const nlohmann::json &value) {
    if (!value.is_object()) return std::nullopt;
    ClipEntry entry;
    auto path = value.find("path");
    if (path == value.end() || !path->is_string()) return std::nullopt;
    entry.path = path->get<std::string>();
    if (auto size = value.find("size"); size != value.end()) {
        if (!size->is_number_unsigned() && !(size->is_number_integer() && size->get<std::int64_t>() >= 0))
            return std::nullopt;
        entry.size = size->get<std::uint64_t>();
    }
    if (auto dir = value.find("dir"); dir != value.end()) {
        if (!dir->is_boolean()) return std::nullopt;
        entry.dir = dir->get<bool>();
    }
    return entry;
}

std::optional<std::vector<ClipEntry>> decode_entries(const nlohmann::json &value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<ClipEntry> entries;
    entries.reserve(value.size());
    for (const auto &item : value) {
        auto entry = decode_entry(item);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<std::uint32_t> decode_transfer(const nlohmann::json &value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    auto n = value.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

}  // namespace

nlohmann::json encode_clip(const Clip &clip) {
    auto entries = nlohmann::json::array();
    for (const auto &e : clip.entries)
        entries.push_back({{"path", e.path}, {"size", e.size}, {"dir", e.dir}});
    return {{"id", clip.id},
            {"peer", clip.peer},
            {"transfer", clip.transfer},
            {"created", clip.created},
            {"entries", std::move(entries)}};
}

std::optional<Clip> decode_clip(const nlohmann::json &value) {
    if (!value.is_object()) return std::nullopt;
    auto id = value.find("id");
    auto peer = value.find("peer");
    auto transfer = value.find("transfer");
    auto created = value.find("created");
    auto entries = value.find("entries");
    if (id == value.end() || peer == value.end() || transfer == value.end() || created == value.end() ||
        entries == value.end())
        return std::nullopt;
    if (!id->is_string() || !peer->is_string() || !created->is_number()) return std::nullopt;
    Clip clip;
    clip.id = id->get<std::string>();
    clip.peer = peer->get<std::string>();
    auto t = decode_transfer(*transfer);
    if (!t) return std::nullopt;
    clip.transfer = *t;
    clip.created = created->get<double>();
    auto list = decode_entries(*entries);
    if (!list) return std::nullopt;
    clip.entries = std::move(*list);
    return clip;
}

std::optional<Clip> decode_clip_text(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return decode_clip(value);
}

std::optional<Manifest> decode_manifest(const nlohmann::json &value) {
    if (!value.is_object()) return std::nullopt;
    auto transfer = value.find("transfer");
    auto entries = value.find("entries");
    if (transfer == value.end() || entries == value.end()) return std::nullopt;
    auto t = decode_transfer(*transfer);
    auto list = decode_entries(*entries);
    if (!t || !list) return std::nullopt;
    return Manifest{*t, std::move(*list)};
}

}  // namespace clips
