#include "files/files.h"

#include <limits>

#include "json_reader.h"

namespace files {

Result<Entry> read_entry(const Json &value) {
    auto f = json_reader::fields(value, {"path", "size", "dir"}, 1, "struct Entry");
    if (!f) return fail(f.error());
    const auto &v = *f;
    if (!v[0]) return fail("missing field `path`");
    Entry entry;
    auto path = json_reader::string(*v[0]);
    if (!path) return fail(path.error());
    entry.path = std::move(*path);
    if (v[1]) {
        auto size = json_reader::unsigned_integer(*v[1], std::numeric_limits<std::uint64_t>::max());
        if (!size) return fail(size.error());
        entry.size = *size;
    }
    if (v[2]) {
        auto dir = json_reader::boolean(*v[2]);
        if (!dir) return fail(dir.error());
        entry.dir = *dir;
    }
    return entry;
}

Result<std::vector<Entry>> read_entries(const Json &value) {
    return json_reader::list<Entry>(value, read_entry);
}

}  // namespace files
