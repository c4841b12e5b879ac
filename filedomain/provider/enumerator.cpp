#include "enumerator.h"

#include <algorithm>
#include <charconv>

#include "errors.h"

namespace fileprovider {

std::int64_t FolderEnumerator::offset(const std::string &page) {
    std::string_view text = page;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return 0;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

Enumeration FolderEnumerator::enumerate_items(const std::optional<std::string> &page) const {
    auto children = catalog_->children(folder_);
    if (!children) return {no_such_item, {}, {}};
    auto count = static_cast<std::int64_t>(children->size());
    // A negative page or one near the top of the range is never handed out by us; it reads
    // as the start or the end rather than failing.
    std::int64_t start = std::max<std::int64_t>(page ? offset(*page) : 0, 0);
    std::int64_t end = start > count - page_size ? count : std::min(start + page_size, count);
    Enumeration out;
    for (auto i = std::min(start, end); i < end; ++i) out.items.push_back(std::move((*children)[i]));
    if (start < count - page_size) out.next_page = std::to_string(end);
    return out;
}

clips::ClipAnchor::Step WorkingSetEnumerator::step(const clips::ClipAnchor &from) const {
    auto ids = catalog_->ids();
    return from.step(ids, page_size, [&](const std::string &id) -> std::int64_t {
        auto t = catalog_->tree(id);
        return t ? static_cast<std::int64_t>(t->all().size()) + 1 : 1;
    });
}

Enumeration WorkingSetEnumerator::enumerate_items(const std::optional<std::string> &page) const {
    auto anchor = page ? clips::ClipAnchor::decode(*page) : std::nullopt;
    auto s = step(anchor.value_or(clips::ClipAnchor{}));
    Enumeration out;
    if (s.clip) out.items = catalog_->items(*s.clip, s.lower, s.upper);
    if (s.more_coming) out.next_page = s.next().json();
    return out;
}

Changes WorkingSetEnumerator::enumerate_changes(const std::string &anchor) const {
    auto from = clips::ClipAnchor::decode(anchor);
    if (!from) return {sync_anchor_expired, {}, {}, {}, false};
    auto s = step(*from);
    Changes out;
    out.deleted = s.deleted;
    if (s.clip) out.updated = catalog_->items(*s.clip, s.lower, s.upper);
    out.anchor = s.next().json();
    out.more_coming = s.more_coming;
    return out;
}

std::string WorkingSetEnumerator::current_sync_anchor() const {
    return clips::ClipAnchor{catalog_->ids(), std::nullopt, 0}.json();
}

}  // namespace fileprovider
