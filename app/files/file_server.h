// The file server on files.sock: gives our file provider the bytes of a peer's files.
// One connection carries the program's secret and one request for (a range of) one entry
// of a served clip, from a process of this user; the
// bytes come through the clip's shared lease on the core and go out in length-prefixed
// frames. A connection may instead carry the provider's report that its cache has no room
// for a file. A listener thread accepts; every connection is answered on a thread of its own.
#pragma once

#include "bridge/lease_source.h"
#include "clips/clip.h"
#include "clips/fetch_wire.h"
#include "files/delayed_runner.h"
#include "files/file_server_read_ahead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace files {

class FileServer : public std::enable_shared_from_this<FileServer> {
public:
    struct Options {
        // What a client shows before its request: the secret this program handed to the
        // provider it started (clips/secret.h). Without one, every client is refused.
        std::string secret;
        std::chrono::milliseconds idle_close{10000};
        int max_clients = 64;
        // The provider's cache has no room for a file; called on the connection's thread.
        std::function<void(const clips::SpaceReport &)> no_room = {};
    };

    static std::shared_ptr<FileServer> create(std::string path, Options options);
    ~FileServer();

    // Binds and listens on the socket and starts the listener thread; logs and gives
    // up on failure. The folder must be private to this user.
    bool start();
    // Closes the listening socket and removes it; answers in progress go on to their end.
    void stop();

    void set_source(std::shared_ptr<bridge::LeaseSource> source);
    // Makes the clip fetchable under its id, replacing one served with the same id.
    void serve(const clips::Clip &clip);
    // Stops serving once no reader is left, then calls done: before returning when no
    // reader is left, else on the last reader's thread. Unknown ids call done at once.
    void retire(const std::string &id, std::function<void()> done);

    int connections() const { return clients_.load(); }

private:
    struct Served;

    FileServer(std::string path, Options options);
    void accept_loop(int listener, int wake);
    void answer(const clips::SocketStream &stream);
    bool send(const clips::SocketStream &stream, bridge::Lease &lease, std::uint32_t entry,
              std::uint64_t from, std::uint64_t to);
    void release(const std::shared_ptr<Served> &served, bool delivered);

    const std::string path_;
    const Options options_;
    std::mutex mutex_;  // guards listener_, source_, clips_
    int listener_ = -1;
    int wake_ = -1;  // an eventfd that ends the listener thread
    std::thread accept_thread_;
    std::shared_ptr<bridge::LeaseSource> source_;
    std::map<std::string, std::shared_ptr<Served>> clips_;
    std::atomic<int> clients_{0};
    ReadSlots read_slots_;  // lease reads of every connection
    DelayedRunner idle_closes_;
};

}  // namespace files
