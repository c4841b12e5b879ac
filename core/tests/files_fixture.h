// A runtime that shares files, with a folder of real files to offer and peers whose
// data links are fakes the test reads from and writes to.
#pragma once

#include <deque>
#include <future>

#include "mavrole_test/eventually.h"
#include "mavrole_test/temp_dir.h"
#include "runtime_fixture.h"

namespace files_test {

using mavrole_test::read_file;
using mavrole_test::TempDir;
using mavrole_test::write_file;

constexpr std::uint64_t sharing_peer =
    0x2F1B | runtime::caps::clipboard | runtime::caps::files | runtime::caps::on_demand;

template <class T>
std::vector<T> only(const std::vector<protocol::WireMessage> &messages) {
    return runtime_test::of_type<T>(messages);
}

// A pool for blocking work that the test runs by hand, one job at a time.
struct HeldPool {
    std::future<void> stuck;
    std::deque<std::function<void()>> jobs;

    // Jobs let go may hand their place to others; those go too.
    ~HeldPool() {
        while (!jobs.empty()) drop_one();
    }

    runtime::Runner runner() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    // Runs the first job on a thread of its own; false when it does not return within
    // half a second, holding its thread while it waits for something.
    bool run_one() {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        auto done = std::async(std::launch::async, [job = std::move(job)]() mutable {
            auto j = std::move(job);
            j();
        });
        if (done.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready) return true;
        stuck = std::move(done);
        return false;
    }
    bool run_all() {
        while (!jobs.empty())
            if (!run_one()) return false;
        return true;
    }
    // Lets the first job go without running it.
    void drop_one() {
        auto job = std::move(jobs.front());
        jobs.pop_front();
    }
};

class FilesFixture : public runtime_test::RuntimeFixture {
protected:
    void SetUp() override {
        config.clipboard = true;
        config.files = true;
        config.on_demand_files = true;
        config.download_directory = (downloads.path()).string();
        configure();
        make_runtime();
    }
    virtual void configure() {}

    struct Peer {
        FakeSession session;
        FakeLink link;
    };

    Peer peer(const std::string &name, std::uint64_t capabilities = sharing_peer) {
        auto s = admitted(name, capabilities);
        auto l = add_data_link(s.id);
        return Peer{s, l};
    }

    // Copies local paths onto the clipboard and lets the offer build finish.
    void copy_files(const std::vector<std::filesystem::path> &paths,
                    std::vector<clipboard::ClipboardFormat> others = {}) {
        std::string uris;
        for (const auto &p : paths) uris += "file://" + p.string() + "\r\n";
        others.push_back({"text/uri-list", Bytes(uris.begin(), uris.end())});
        rt->set_clipboard(clipboard::Clipboard{std::move(others)});
        pump();
    }

    // Sends the current snapshot to a peer, so that it may use the offer.
    void share_with(const Peer &p) { rt->sync_clipboard(p.session.id); }

    void from(const Peer &p, protocol::WireMessage m) {
        rt->message(p.link.id, std::move(m), transport::Permit{});
    }
    // The peer's clipboard with a files manifest and a text, as it arrives on the data link.
    void offer_files(const Peer &by, const std::string &manifest_json, std::uint32_t clipboard_transfer) {
        clipboard::Clipboard clip{
            {{"application/x-mavrole-files", Bytes(manifest_json.begin(), manifest_json.end())},
             {"text/plain", Bytes{'h', 'i'}}}};
        Bytes form = clip.encode();
        from(by,
             protocol::ClipboardChunk{clipboard_transfer, static_cast<std::uint32_t>(form.size()), 0, form});
    }

    // The once-a-second upkeep, with every session heard from just now.
    void tick() {
        std::vector<std::uint64_t> ids;
        for (const auto &[id, s] : rt->sessions()) ids.push_back(id);
        for (auto id : ids) heard_from(id);
        rt->maintenance();
    }

    std::vector<protocol::WireMessage> control_of(const Peer &p) { return drain(*p.link.control); }
    std::vector<protocol::WireMessage> data_of(const Peer &p) { return drain(*p.link.data); }

    TempDir source;
    TempDir downloads;
};

// Files that peer `p` offers, downloaded whole once the user accepts them (none without
// asking).
class OfferedFiles : public FilesFixture {
protected:
    void configure() override {
        config.on_demand_files = false;
        config.max_auto_receive_bytes = 0;
    }
    void SetUp() override {
        FilesFixture::SetUp();
        p = peer("p-peer");
        clear_events();
    }
    // Hands over the disk writer's report once it has come.
    bool wait_for(const std::string &event) {
        return mavrole_test::eventually([&] {
            pump();
            return !events_named(event).empty();
        });
    }

    Peer p;
};

}  // namespace files_test
