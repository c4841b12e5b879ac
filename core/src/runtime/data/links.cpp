#include "runtime/data/links.h"

namespace runtime {

DataLink *DataLinks::find(std::uint64_t link_id) {
    auto it = links_.find(link_id);
    return it == links_.end() ? nullptr : &it->second;
}

std::optional<std::uint64_t> DataLinks::session_of(std::uint64_t link_id) const {
    auto it = links_.find(link_id);
    if (it == links_.end()) return std::nullopt;
    return it->second.session_id;
}

std::optional<DataLink> DataLinks::remove(std::uint64_t link_id) {
    auto node = links_.extract(link_id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

}  // namespace runtime
