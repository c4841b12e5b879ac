#include "runtime/data/data_links.h"
#include "runtime/map_access.h"

namespace runtime {

const DataLink *DataLinks::find(std::uint64_t link_id) const { return find_in(links_, link_id); }

std::optional<std::uint64_t> DataLinks::session_of(std::uint64_t link_id) const {
    auto it = links_.find(link_id);
    if (it == links_.end()) return std::nullopt;
    return it->second.session_id;
}

std::optional<DataLink> DataLinks::remove(std::uint64_t link_id) { return take_from(links_, link_id); }

}  // namespace runtime
