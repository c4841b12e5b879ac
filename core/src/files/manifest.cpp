// The manifest document and the checks a manifest from a peer must pass.
#include <algorithm>
#include <limits>
#include <utility>

#include "files/files.h"
#include "files/names.h"
#include "json_reader.h"
#include "reason_texts.h"

namespace files {

namespace {

// True when some file's path is a folder above another entry. Sanitized paths hold no
// control characters, so with "/" written as "\x01" every path that lies below a given
// one sorts right after it (and after its copies).
bool file_used_as_folder(std::vector<std::pair<std::string, bool>> keys) {
    for (auto &key : keys) std::replace(key.first.begin(), key.first.end(), '/', '\x01');
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].second) continue;
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j].first == keys[i].first) ++j;
        if (j < keys.size() && keys[j].first.size() > keys[i].first.size() &&
            keys[j].first.compare(0, keys[i].first.size(), keys[i].first) == 0 &&
            keys[j].first[keys[i].first.size()] == '\x01')
            return true;
    }
    return false;
}

}  // namespace

nlohmann::ordered_json Manifest::to_json() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Entry &entry : entries) {
        nlohmann::ordered_json item;
        item["path"] = entry.path;
        item["size"] = entry.size;
        if (entry.dir) item["dir"] = true;
        list.push_back(std::move(item));
    }
    nlohmann::ordered_json doc;
    doc["transfer"] = transfer;
    doc["total_size"] = total_size;
    doc["entries"] = std::move(list);
    return doc;
}

std::string Manifest::encode() const { return to_json().dump(); }

Status Manifest::validate() const {
    if (entries.empty() || entries.size() > max_entries) return fail("invalid number of files");
    std::vector<std::pair<std::string, bool>> sanitized;
    sanitized.reserve(entries.size());
    std::uint64_t sum = 0;
    for (const Entry &entry : entries) {
        // A NUL cannot be part of any name and would be silently dropped, so such a
        // manifest is not one this system writes. A backslash is an ordinary character
        // here; it becomes "_" like the others that some file systems refuse.
        if (entry.path.find('\0') != std::string::npos) return fail("unsafe file name");
        auto safe = sanitize(entry.path);
        if (!safe) return fail("unsafe file name");
        // No deeper than an offer is ever built.
        if (static_cast<std::size_t>(std::count(safe->begin(), safe->end(), '/')) > max_depth)
            return fail(reason::text::too_deep);
        sanitized.emplace_back(std::move(*safe), entry.dir);
        if (entry.dir && entry.size != 0) return fail("folder with a size");
        if (entry.size > std::numeric_limits<std::uint64_t>::max() - sum) return fail("sizes overflow");
        sum += entry.size;
    }
    if (sum != total_size) return fail("sizes do not add up");
    if (file_used_as_folder(std::move(sanitized))) return fail("file used as a folder");
    return {};
}

std::size_t Manifest::file_count() const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const Entry &e) { return !e.dir; }));
}

Summary Manifest::summary() const {
    Summary out;
    for (const Entry &entry : entries) {
        if (entry.path.find('/') != std::string::npos) continue;
        if (out.items == 0) out.name = entry.path;
        ++out.items;
    }
    return out;
}

Result<Manifest> read_manifest(const Json &value) {
    auto f = json_reader::fields(value, {"transfer", "total_size", "entries"}, 3, "struct Manifest");
    if (!f) return fail(f.error());
    const auto &v = *f;
    if (!v[0]) return fail("missing field `transfer`");
    if (!v[1]) return fail("missing field `total_size`");
    if (!v[2]) return fail("missing field `entries`");
    Manifest manifest;
    auto transfer = json_reader::unsigned_integer(*v[0], std::numeric_limits<std::uint32_t>::max());
    if (!transfer) return fail(transfer.error());
    manifest.transfer = static_cast<std::uint32_t>(*transfer);
    auto total = json_reader::unsigned_integer(*v[1], std::numeric_limits<std::uint64_t>::max());
    if (!total) return fail(total.error());
    manifest.total_size = *total;
    auto entries = read_entries(*v[2]);
    if (!entries) return fail(entries.error());
    manifest.entries = std::move(*entries);
    auto valid = manifest.validate();
    if (!valid) return fail(valid.error());
    return manifest;
}

Result<Manifest> parse_manifest(std::string_view text) {
    // Three members around a list of entries of three members each; unknown members are
    // skipped, so each entry may bring a few, but no document beyond this is built.
    constexpr json_reader::Limits limits{16, max_entries * 16 + 64};
    auto value = json_reader::parse(text, json_reader::Duplicates::Refuse, limits);
    if (!value) return fail(value.error());
    return read_manifest(*value);
}

}  // namespace files
