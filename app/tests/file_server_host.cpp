// A test host for the file server with a real core: the core runs in this process (its
// network namespace is the caller's), the file server listens on files.sock in the given
// container and reads through real leases on that core. Not installed.
//
//   mavrole-file-server-host CONFIG.json --container DIR [--idle-close MS]
//
// CONFIG.json is the core's configuration document (as core-host takes it). Only a client
// showing the secret the host finds on descriptor 3 may fetch, as from the program (the
// provider the helper mounts with the same secret, or whatever client a benchmark uses;
// see clips/secret.h). Standard output
// carries one JSON object per line: every core event as the core gives it, {"event":
// "retired","clip":ID} when a retired clip's last reader is gone, and one answer per
// command. Commands, one JSON object per line on standard input:
//   {"call":"qx_core_connect","peer_id":P}
//   {"call":"serve","clip":ID,"peer_id":P,"transfer":N,"entries":[{"path":..,"size":..,"dir":..}]}
//       writes the clip's manifest into DIR/Clips and serves it
//   {"call":"retire","clip":ID}  retires the clip; once its last reader is gone its manifest
//                                is removed and {"event":"retired","clip":ID} printed
//   {"call":"leases"}            {"result":true,"open":N,"opened":N,"closed":[reasons],
//                                 "bytes":N,"reads":N,"lowest":O,"highest":O}
//                                (bytes read through leases, the lowest offset read and the
//                                highest byte read + 1, since the last "reset")
//   {"call":"reset"}             zeroes the read counters
// End of input: the server stops, the lease source is revoked and the core destroyed.
#include "bridge/core_api.h"
#include "bridge/lease_source.h"
#include "clips/clip_store.h"
#include "clips/files_group.h"
#include "clips/secret.h"
#include "files/file_server.h"
#include "host_output.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

void print(const Json &j) { host::write_line(j.dump()); }

// What went through the leases: counted around the core's own functions.
struct Counts {
    std::mutex mutex;
    int opened = 0;
    std::vector<std::string> closed;
    std::uint64_t bytes = 0, reads = 0;
    std::uint64_t lowest = UINT64_MAX, highest = 0;
} counts;

QxFileLease *counted_open(QxCore *core, const char *peer, std::uint32_t transfer) {
    QxFileLease *lease = qx_core_open_remote_files(core, peer, transfer);
    if (lease) {
        std::lock_guard lock(counts.mutex);
        ++counts.opened;
    }
    return lease;
}

std::size_t counted_read(QxFileLease *lease, std::uint32_t entry, std::uint64_t offset, void *buffer,
                         std::size_t capacity) {
    std::size_t n = qx_file_lease_read(lease, entry, offset, buffer, capacity);
    if (n != static_cast<std::size_t>(-1) && n > 0) {
        std::lock_guard lock(counts.mutex);
        counts.bytes += n;
        ++counts.reads;
        counts.lowest = std::min(counts.lowest, offset);
        counts.highest = std::max(counts.highest, offset + n);
    }
    return n;
}

void counted_close(QxFileLease *lease, const char *reason) {
    qx_file_lease_close(lease, reason);
    std::lock_guard lock(counts.mutex);
    counts.closed.push_back(reason ? reason : "<none>");
}

const bridge::CoreApi &counting_api() {
    static bridge::CoreApi api = [] {
        bridge::CoreApi a = bridge::real_core_api();
        a.open_remote_files = counted_open;
        a.lease_read = counted_read;
        a.lease_close = counted_close;
        return a;
    }();
    return api;
}

// Input records are of no interest here (core-host prints them).
void on_input(const QxInputEvent *, void *) {}

Json leases_answer() {
    std::lock_guard lock(counts.mutex);
    return Json{{"result", true},
                {"open", counts.opened - static_cast<int>(counts.closed.size())},
                {"opened", counts.opened},
                {"closed", counts.closed},
                {"bytes", counts.bytes},
                {"reads", counts.reads},
                {"lowest", counts.lowest == UINT64_MAX ? Json(nullptr) : Json(counts.lowest)},
                {"highest", counts.highest}};
}

std::optional<clips::Clip> clip_from(const Json &c) {
    try {
        clips::Clip clip;
        clip.id = c.at("clip").get<std::string>();
        clip.peer = c.at("peer_id").get<std::string>();
        clip.transfer = c.at("transfer").get<std::uint32_t>();
        clip.created =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
            clips::reference_epoch;
        for (const auto &e : c.at("entries"))
            clip.entries.push_back(
                {e.at("path").get<std::string>(), e.value("size", std::uint64_t{0}), e.value("dir", false)});
        return clip;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

int usage() {
    std::cerr
        << "usage: mavrole-file-server-host CONFIG.json --container DIR [--idle-close MS] (secret on 3)\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const std::string secret = clips::take_secret();
    std::string config_path = argv[1], container;
    long idle_ms = 10000;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--container")
            container = argv[i + 1];
        else if (flag == "--idle-close")
            idle_ms = std::stol(argv[i + 1]);
        else
            return usage();
    }
    if (container.empty() || secret.empty()) return usage();
    std::ifstream file(config_path);
    std::stringstream config;
    config << file.rdbuf();

    QxCore *core = qx_core_create(config.str().c_str(), host::on_core_event, on_input, nullptr);
    if (!core) {
        print({{"event", "host_error"}, {"message", "core refused the configuration"}});
        return 2;
    }
    auto source = std::make_shared<bridge::LeaseSource>(counting_api(), core);
    files::FileServer::Options options;
    options.secret = secret;
    options.idle_close = std::chrono::milliseconds(idle_ms);
    auto server = files::FileServer::create(container + "/" + clips::socket_name, options);
    if (!server->start()) {
        print({{"event", "host_error"}, {"message", "the file server did not start"}});
        qx_core_destroy(core);
        return 2;
    }
    server->set_source(source);

    std::string line;
    while (std::getline(std::cin, line)) {
        Json c = Json::parse(line, nullptr, false);
        if (!c.is_object() || !c.contains("call") || !c["call"].is_string()) {
            print({{"result", false}, {"error", "not a command"}});
            continue;
        }
        const std::string call = c["call"];
        if (call == "qx_core_connect") {
            print({{"result", qx_core_connect(core, c.value("peer_id", "").c_str())}});
        } else if (call == "serve") {
            auto clip = clip_from(c);
            if (!clip) {
                print({{"result", false}, {"error", "not a clip"}});
                continue;
            }
            if (int e = clips::clip_store::write(*clip, container)) {
                print({{"result", false}, {"error", std::string("manifest: ") + std::strerror(e)}});
                continue;
            }
            server->serve(*clip);
            print({{"result", true}});
        } else if (call == "retire") {
            // As the application does: the manifest goes once the last reader is gone.
            std::string id = c.value("clip", "");
            auto done = std::make_shared<std::atomic<bool>>(false);
            server->retire(id, [id, done, container] {
                clips::clip_store::remove(id, container);
                done->store(true);
                print({{"event", "retired"}, {"clip", id}});
            });
            print({{"result", true}, {"done", done->load()}});
        } else if (call == "leases") {
            print(leases_answer());
        } else if (call == "reset") {
            {
                std::lock_guard lock(counts.mutex);
                counts.bytes = counts.reads = counts.highest = 0;
                counts.lowest = UINT64_MAX;
            }
            print({{"result", true}});
        } else {
            print({{"result", false}, {"error", "unknown call"}});
        }
    }
    server->stop();
    source->revoke();
    server.reset();
    qx_core_destroy(core);
    return 0;
}
