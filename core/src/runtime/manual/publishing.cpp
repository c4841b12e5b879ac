// What the Runtime does for the manual addresses: reports their state to the host.
#include "runtime/state.h"

namespace runtime {

void Runtime::publish_manual() {
    peer_table.prune_replied(now());
    if (auto list = manual.report(peer_table.peers()))
        events.emit_value(Json{{"event", "manual_addresses"}, {"addresses", std::move(*list)}});
}

}  // namespace runtime
