// Where each peer's displays sit beside the local ones: the local displays, the displays each
// peer announced, the placement records and the portals the host was last told.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/geometry.h"
#include "arrangement/placement.h"
#include "events.h"

namespace runtime {

class Layout {
public:
    Layout(std::vector<arrangement::Display> local_displays,
           const std::vector<arrangement::PlacementRecord> &placements);

    // This device's displays; none until the host tells them.
    const std::vector<arrangement::Display> &local_displays() const { return local_displays_; }
    bool displays_known() const { return !local_displays_.empty(); }
    // False when they are the ones already set.
    bool set_local_displays(std::vector<arrangement::Display> displays);

    // The peer's displays as it announced them, or the default layout when it announced none.
    std::vector<arrangement::Display> peer_layout(const std::string &peer_id) const;
    // The peer's displays as it announced them, none before it did.
    std::optional<std::vector<arrangement::Display>> announced_displays(const std::string &peer_id) const;
    // False when the peer announced these already.
    bool set_peer_displays(const std::string &peer_id, std::vector<arrangement::Display> displays);
    void forget_displays(const std::string &peer_id) { peer_displays_.erase(peer_id); }

    // The placement records by peer id, a removed placement kept as a record without offset.
    const std::map<std::string, arrangement::PlacementRecord> &placements() const { return placements_; }
    bool has_placement(const std::string &peer_id) const { return placements_.count(peer_id) != 0; }
    // Whether the peer has a record with an offset.
    bool placed(const std::string &peer_id) const;
    void store(arrangement::PlacementRecord record);
    // The peers with an offset other than `leave_out`, in id order.
    std::vector<std::string> placed_peers(const std::string &leave_out = {}) const;
    // The other placed peers' displays, each at its offset, in id order.
    std::vector<std::vector<arrangement::Display>> others(const std::string &leave_out) const;
    // The time of a local decision about the peer: after the record it replaces, even when
    // this clock runs behind the peer's.
    std::uint64_t local_updated_ms(const std::string &peer_id, std::uint64_t unix_ms) const;

    // Offsets for the peer among the local displays and the other placed peers; none when
    // there is no room. Need the local displays.
    std::optional<arrangement::Offset> beside(const std::string &peer_id, arrangement::Side side) const;
    std::optional<arrangement::Offset> snap(const std::string &peer_id, arrangement::Offset wanted) const;
    // Where an offset that does not fit moves; none when it fits, cannot move, or the local
    // displays are unknown.
    std::optional<arrangement::Offset> moved_to_fit(const std::string &peer_id,
                                                    arrangement::Offset offset) const;
    // Where the peer's placement moves because it no longer fits; none when it stays.
    std::optional<arrangement::Offset> refit(const std::string &peer_id) const;
    // Whether a peer's record, mirrored into this device's space, replaces the stored one: a
    // newer one does; one of the same time only when it differs and the peer's id sorts first.
    bool takes(const std::string &peer_id, const std::optional<arrangement::Offset> &mirrored,
               std::uint64_t updated_ms, const std::string &own_id) const;
    // Whether the peer at this offset shares an edge with a local display.
    bool touches_local(const std::string &peer_id, arrangement::Offset offset) const;

    // A placement that moved may leave others invalid: one pass re-fits them, and their
    // re-fits start no further pass. False while a pass runs.
    bool start_refit_pass();
    void end_refit_pass() { refitting_ = false; }
    bool refitting() const { return refitting_; }

    // The portals of every placement, when they differ from those last returned.
    std::optional<std::vector<Json>> changed_portals();

private:
    std::vector<arrangement::Display> local_displays_;
    std::map<std::string, arrangement::PlacementRecord> placements_;
    std::map<std::string, std::vector<arrangement::Display>> peer_displays_;
    std::vector<Json> published_portals_;
    bool refitting_ = false;
};

}  // namespace runtime
