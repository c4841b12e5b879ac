#include "catalog.h"

#include <algorithm>
#include <set>

#include "clips/clip_store.h"
#include "errors.h"

namespace fileprovider {

std::shared_ptr<Catalog> Catalog::make(const std::optional<std::string> &container) {
    if (!container) return nullptr;
    return std::make_shared<Catalog>(*container);
}

std::vector<std::string> Catalog::ids() {
    auto list = clips::clip_store::ids(container_);
    std::set<std::string> listed(list.begin(), list.end());
    std::lock_guard l(lock_);
    std::erase_if(trees_, [&](const auto &t) { return !listed.count(t.first); });
    return list;
}

std::shared_ptr<const clips::ClipTree> Catalog::tree(const std::string &id) {
    {
        std::lock_guard l(lock_);
        if (auto t = trees_.find(id); t != trees_.end()) return t->second;
    }
    auto clip = clips::clip_store::read(id, container_);
    if (!clip || clip->id != id) return nullptr;  // a manifest naming another clip is never used
    auto built = std::make_shared<const clips::ClipTree>(std::move(*clip));
    std::lock_guard l(lock_);
    trees_[id] = built;
    return built;
}

std::optional<Item> Catalog::item(const std::string &identifier) {
    if (identifier == root_container) return Item::root();
    auto name = clips::item_name::parse(identifier);
    if (!name) return std::nullopt;
    auto t = tree(name->first);
    if (!t) return std::nullopt;
    auto node = t->node(name->second);
    if (!node) return std::nullopt;
    return Item(*node, t->clip);
}

std::optional<std::vector<Item>> Catalog::children(const std::string &identifier) {
    std::vector<Item> out;
    if (identifier == root_container) {
        for (const auto &id : ids()) {
            auto t = tree(id);
            if (!t) continue;
            if (auto folder = t->node("")) out.emplace_back(*folder, t->clip);
        }
        return out;
    }
    auto name = clips::item_name::parse(identifier);
    if (!name) return std::nullopt;
    auto t = tree(name->first);
    if (!t) return std::nullopt;
    auto node = t->node(name->second);
    if (!node || !node->dir) return std::nullopt;
    auto list = t->children.find(node->path);
    if (list == t->children.end()) return out;
    out.reserve(list->second.size());
    for (const auto &path : list->second)
        if (auto child = t->node(path)) out.emplace_back(*child, t->clip);
    return out;
}

std::vector<Item> Catalog::items(const std::string &clip, std::int64_t lower, std::int64_t upper) {
    std::vector<Item> out;
    auto t = tree(clip);
    if (!t) return out;
    auto folder = t->node("");
    if (!folder) return out;
    auto all = t->all();
    auto length = static_cast<std::int64_t>(all.size()) + 1;
    lower = std::clamp<std::int64_t>(lower, 0, length);
    upper = std::clamp<std::int64_t>(upper, 0, length);
    for (auto i = lower; i < upper; ++i) out.emplace_back(i == 0 ? *folder : *all[i - 1], t->clip);
    return out;
}

}  // namespace fileprovider
