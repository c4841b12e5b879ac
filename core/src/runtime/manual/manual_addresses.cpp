// What the Runtime does for the manual addresses: probes them with this device's probe and
// reports their state to the host.
#include "runtime/state.h"

namespace runtime {

void Runtime::probe_addresses(const manual::Addresses &to) {
    // Without an encoded announcement there is nothing worth sending.
    if (probe_datagram.empty()) return;
    for (const auto &address : to) outgoing_datagrams.push_back(announce::Outgoing{probe_datagram, address});
}

void Runtime::publish_manual() {
    announce::prune_replied(replied, now());
    if (auto list = manual.report(peers))
        events.emit_value(Json{{"event", "manual_addresses"}, {"addresses", std::move(*list)}});
}

}  // namespace runtime
