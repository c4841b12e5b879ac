#include "clip_tree.h"

#include <algorithm>

#include "peertext/peer_text.h"

#include <nlohmann/json.hpp>

namespace clips {

namespace {
constexpr std::size_t name_limit = 255;  // bytes in one file name
}  // namespace

bool acceptable_path(const std::string &path) {
    if (path.empty() || path.size() > 4096) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        std::string_view part(path.data() + start, (end == std::string::npos ? path.size() : end) - start);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
        if (part.find('\0') != std::string_view::npos) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

ClipTree::ClipTree(Clip from) : clip(std::move(from)) {
    nodes.emplace("", ClipNode{"", clip.id, true, 0, std::nullopt});
    shown_.emplace("", "");
    for (std::size_t i = 0; i < clip.entries.size(); ++i) {
        const auto &e = clip.entries[i];
        // The first entry of an offered path wins; an implied folder is never replaced.
        if (!acceptable_path(e.path) || shown_.count(e.path)) continue;
        if (e.dir)
            add(e.path, true, 0, std::nullopt);
        else
            add(e.path, false, e.size, i);
    }
    shown_.clear();
    next_number_.clear();
}

std::string ClipTree::add(const std::string &offered, bool dir, std::uint64_t size,
                          std::optional<std::size_t> entry) {
    auto slash = offered.rfind('/');
    std::string offered_parent = slash == std::string::npos ? std::string() : offered.substr(0, slash);
    auto known = shown_.find(offered_parent);
    std::string parent = known != shown_.end() ? known->second : add(offered_parent, true, 0, std::nullopt);
    std::string name = free_name(
        parent, peertext::safe_file_name(slash == std::string::npos ? offered : offered.substr(slash + 1)));
    std::string path = parent.empty() ? name : parent + "/" + name;
    nodes[path] = ClipNode{path, name, dir, size, entry};
    children[parent].push_back(path);
    shown_[offered] = path;
    return path;
}

namespace {

// "stem (n).ext", the extension after the last "." unless that "." leads the name; the
// stem is shortened (at a character boundary) so that the result stays a valid name.
std::string numbered(const std::string &name, std::uint64_t n) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    std::string stem = name.substr(0, dot), tail = " (" + std::to_string(n) + ")" + name.substr(dot);
    if (tail.size() > name_limit) tail = " (" + std::to_string(n) + ")";  // an extension too long to keep
    std::size_t room = name_limit - tail.size();
    if (stem.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(stem[room]) & 0xC0) == 0x80) --room;
        stem.resize(room);
    }
    return stem + tail;
}

}  // namespace

std::string ClipTree::free_name(const std::string &parent, const std::string &name) {
    auto at = [&](const std::string &n) { return parent.empty() ? n : parent + "/" + n; };
    if (!nodes.count(at(name))) return name;
    std::uint64_t &n = next_number_[at(name)];
    for (;;) {
        std::string candidate = numbered(name, ++n);
        if (!nodes.count(at(candidate))) return candidate;
    }
}

std::vector<const ClipNode *> ClipTree::all() const {
    std::vector<const ClipNode *> out;
    std::vector<std::string> stack;
    if (auto top = children.find(""); top != children.end()) stack = top->second;
    while (!stack.empty()) {
        std::string path = std::move(stack.back());
        stack.pop_back();
        auto n = nodes.find(path);
        if (n == nodes.end()) continue;
        out.push_back(&n->second);
        if (auto c = children.find(path); c != children.end())
            stack.insert(stack.end(), c->second.begin(), c->second.end());
    }
    return out;
}

const ClipNode *ClipTree::node(const std::string &path) const {
    auto n = nodes.find(path);
    return n == nodes.end() ? nullptr : &n->second;
}

namespace item_name {

std::string item(const std::string &clip, const std::string &path) {
    return path.empty() ? clip : clip + "/" + path;
}

std::optional<std::pair<std::string, std::string>> parse(const std::string &identifier) {
    if (identifier.empty()) return std::nullopt;
    auto slash = identifier.find('/');
    if (slash == std::string::npos) return std::make_pair(identifier, std::string());
    std::string before = identifier.substr(0, slash), after = identifier.substr(slash + 1);
    if (before.empty() || after.empty()) return std::nullopt;
    return std::make_pair(before, after);
}

}  // namespace item_name

ClipAnchor::Step ClipAnchor::step(const std::vector<std::string> &ids, std::int64_t count,
                                  const std::function<std::int64_t(const std::string &)> &page) const {
    Step s;
    auto listed = [&](const std::string &id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    for (const auto &c : clips) (listed(c) ? s.next_clips : s.deleted).push_back(c);
    std::vector<std::string> pending;
    for (const auto &id : ids)
        if (std::find(clips.begin(), clips.end(), id) == clips.end()) pending.push_back(id);
    if (pending.empty()) return s;
    const std::string &first = pending.front();
    // Hostile or negative page sizes are clamped so the arithmetic below cannot overflow.
    count = std::clamp<std::int64_t>(count, 1, std::int64_t{1} << 40);
    std::int64_t total = std::max<std::int64_t>(page(first), 0);
    // An offset beyond the clip (never handed out by us) starts the clip again.
    std::int64_t start = (clip == first && offset >= 0 && offset <= total) ? offset : 0;
    std::int64_t end = std::min(start + count, total);
    if (start + count < total) {
        s.next_clip = first;
        s.next_offset = end;
        s.more_coming = true;
    } else {
        s.next_clips.push_back(first);
        s.more_coming = pending.size() > 1;
    }
    s.clip = first;
    s.lower = start;
    s.upper = end;
    return s;
}

std::string ClipAnchor::json() const {
    nlohmann::json j = {{"clips", clips}, {"offset", offset}};
    if (clip) j["clip"] = *clip;
    return j.dump();
}

std::optional<ClipAnchor> ClipAnchor::decode(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto clips = j.find("clips");
    auto offset = j.find("offset");
    if (clips == j.end() || offset == j.end() || !clips->is_array() || !offset->is_number_integer())
        return std::nullopt;
    if (offset->is_number_unsigned() && offset->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    ClipAnchor a;
    for (const auto &c : *clips) {
        if (!c.is_string()) return std::nullopt;
        a.clips.push_back(c.get<std::string>());
    }
    if (auto c = j.find("clip"); c != j.end()) {
        if (!c->is_string()) return std::nullopt;
        a.clip = c->get<std::string>();
    }
    a.offset = offset->get<std::int64_t>();
    return a;
}

}  // namespace clips
