// Looking up and taking out map entries for the parts that keep theirs private: nullptr
// or none where the key is missing, instead of an iterator the caller must compare.
#pragma once

#include <optional>
#include <utility>

namespace runtime {

template <class Map, class Key>
auto *find_in(Map &map, const Key &key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

template <class Map, class Key>
std::optional<typename Map::mapped_type> take_from(Map &map, const Key &key) {
    auto node = map.extract(key);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

}  // namespace runtime
