// What the Runtime does for the manual addresses: takes the user's list, probes them and
// reports their state to the host.
#include "runtime/state.h"

namespace runtime {

void Runtime::set_manual_addresses(std::vector<std::string> texts) {
    manual_.set_manual_addresses(std::move(texts));
}

void Runtime::probe_manual() { manual_.probe_manual(); }

void Runtime::publish_manual() {
    peer_table_.prune_replied(now());
    if (auto list = manual_.report(peer_table_.peers()))
        events.emit_value(Json{{"event", "manual_addresses"}, {"addresses", std::move(*list)}});
}

}  // namespace runtime
