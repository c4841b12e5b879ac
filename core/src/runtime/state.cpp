// Building the Runtime from the configuration: the parts start from what it holds.
#include "runtime/state.h"

namespace runtime {

Runtime::Runtime(std::shared_ptr<const model::CoreConfig> config_, EventSink events_,
                 ConnectionEventSender connection_events_, asio::io_context &io_, Endpoints endpoints_,
                 std::string fingerprint_, Clock clock_, Workers workers)
    : config(std::move(config_)),
      events(std::move(events_)),
      connection_events(std::move(connection_events_)),
      io(io_),
      clock(std::move(clock_)),
      endpoints(std::move(endpoints_)),
      fingerprint(std::move(fingerprint_)),
      trust_(config->trusted_peers, config->unpaired_peers, config->require_pairing),
      peer_table_(config->device_id),
      manual_(io, connection_events, clock, config->discovery_port,
              ManualAddresses::Hooks{[this](const manual::Addresses &to) { peer_table_.probe_addresses(to); },
                                     [this] { publish_manual(); }}),
      remote_control_(config->modifier_map, config->platform),
      layout_(config->displays, config->placements),
      run_blocking(std::move(workers.blocking)),
      run_task(std::move(workers.tasks)),
      run_clipboard(std::move(workers.clipboard)),
      link_stats(std::move(workers.link_stats)) {
    capabilities = config->capabilities;
    if (config->clipboard) capabilities |= caps::clipboard;
    if (config->files) capabilities |= caps::files | caps::on_demand;
}

}  // namespace runtime
