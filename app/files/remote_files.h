// Turns a peer's offered files into files that can be pasted here. Every offer becomes a
// clip: a large one is published into the file domain as placeholders whose bytes come
// from the file server on demand; any other (or when publishing fails) is copied through
// a lease into a local folder. Once ready, the clip's top-level items go on the clipboard,
// but only if nothing was copied since the offer emptied it. At most two clips live: the
// current and the previous one, and of them only the current as placeholders, while its
// offer stands: once the peer withdraws it or its link ends, or anything else is copied,
// the core reads it no more, so it is retired and the provider drops its cached bytes.
// Main thread only; copies and helper runs go to pool threads and come back here.
#pragma once

#include "bridge/lease_source.h"
#include "clipboard/clipboard_bridge.h"
#include "clips/clip.h"
#include "files/domain_helper.h"
#include "files/file_server.h"
#include "files/local_copy.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace files {

// The file extension's state as the domain helper reports it.
enum class FileDomain { unknown, enabled, disabled, unavailable };
const char *file_domain_text(FileDomain value);

// Placeholders only above 16 MiB; a local copy asks first only above 512 MiB.
inline constexpr std::uint64_t placeholder_threshold = 16ull << 20;
inline constexpr std::uint64_t confirm_threshold = 512ull << 20;
// Top-level names that take more bytes than this go to the helper on its standard input
// instead of its command line, whose room the system limits (E2BIG).
inline constexpr std::size_t argument_budget = 64u << 10;
// A status run starts only when more than this passed since the last one ended.
inline constexpr std::chrono::milliseconds refresh_interval{3000};

// The sum of the entries' sizes, saturating instead of wrapping.
std::uint64_t total_size(const clips::Clip &clip);

class RemoteFiles : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Options {
        // The shared folder; none: no file server, every offer is copied.
        std::optional<std::string> container;
        DomainHelper helper;
        Clock now = [] { return std::chrono::steady_clock::now(); };
        // How a local copy learns the room left under the copies folder.
        local_copy::SpaceProbe free_space = local_copy::free_space;
    };
    // The shared folder, the helper beside the application, the real clock.
    static Options defaults();

    RemoteFiles(clipboard::ClipboardBridge &clipboard, Options options, QObject *parent = nullptr);
    explicit RemoteFiles(clipboard::ClipboardBridge &clipboard, QObject *parent = nullptr)
        : RemoteFiles(clipboard, defaults(), parent) {}
    ~RemoteFiles() override;

    // Ask before a large local copy; answer at most once (true: copy).
    std::function<void(const clips::Clip &, std::function<void(bool)>)> confirm;
    std::function<void(FileDomain)> extensionChanged;
    // The current clip's files cannot be copied here for a reason the user can act on
    // (the disk has no room for a local copy, or the provider's cache none for a file being
    // read); the text is ready to show.
    std::function<void(const QString &reason)> copyFailed;

    // First call only: removes the copies, clips and file domain of an earlier run, starts
    // the file server. Publishing waits until the earlier domain is gone.
    void start();
    // At exit: ends what this run started (a running copy, the file server, the clips, the
    // local copies, the file domain and so its provider); blocks until the domain is
    // unmounted, lazily where a reader still holds a file. A second call does nothing.
    void stop();
    // The running core's lease source, or none; also handed to the file server.
    void setSource(std::shared_ptr<bridge::LeaseSource> source);
    // A peer offers a file set.
    void available(const std::string &peer, const clips::Manifest &manifest);
    // The peer's files can no longer be read (it withdrew them, or its link closed): its
    // placeholders are retired; local copies and the clipboard stay as they are. Whether
    // that peer's files were on offer here until now: a link that carried text alone took
    // nothing away.
    bool unavailable(const std::string &peer);
    // Something else took the clipboard (copied here, or a peer's clipboard came): the core
    // forgets the offers, so every placeholder clip is retired.
    void clipboardReplaced();
    // Retires both clips, cancels a running copy and deletes every local copy.
    void withdrawAll();
    // Asks the helper for the extension's state, at most every 3 s; the answer comes
    // through extensionChanged.
    void refreshExtension();
    // The next refresh runs at once (unless one is under way).
    void forgetChecked() { checked_ = std::chrono::steady_clock::time_point::min(); }

    FileServer *server() const { return server_.get(); }
    const std::optional<std::string> &container() const { return options_.container; }
    const std::optional<clips::Clip> &current() const { return current_; }
    const std::optional<clips::Clip> &previous() const { return previous_; }
    bool checking() const { return checking_; }

private:
    void replace(const clips::Clip &clip);
    void publish(const clips::Clip &clip, long hold);
    void fetchLocally(const clips::Clip &clip, long hold);
    void fetchLocallyNow(const clips::Clip &clip, long hold);
    void ready(const clips::Clip &clip, const QStringList &paths, long hold);
    void retire(const clips::Clip &clip);
    // A local copy found no room: logged, and told to the user while the clip is current.
    void noRoom(const clips::Clip &clip, const local_copy::CopyError &error);
    // The provider's cache found no room for a file: the same, with the cache's folder.
    void cacheFull(const clips::SpaceReport &report);
    // Retires the placeholder clips `ends` picks and empties their slots.
    void retirePlaceholders(const std::function<bool(const clips::Clip &)> &ends);
    bool isCurrent(const std::string &id) const { return current_ && current_->id == id; }
    // Asks the running local copy, if any, to stop.
    void cancelFetch();

    clipboard::ClipboardBridge &clipboard_;
    // This run's secret: the helper hands it to the provider it mounts, the file server
    // answers only who shows it.
    const std::string secret_;
    const Options options_;
    std::shared_ptr<FileServer> server_;
    std::shared_ptr<bridge::LeaseSource> source_;
    std::optional<clips::Clip> current_;
    std::optional<clips::Clip> previous_;
    // The peers whose files are on offer here: each has a session, which bounds them.
    std::set<std::string> offering_;
    // The clips published (or being published) as placeholders.
    std::set<std::string> placeholders_;
    // Set to stop the running local copy; shared between the main thread and that copy.
    std::shared_ptr<std::atomic<bool>> fetching_;
    bool checking_ = false;
    std::chrono::steady_clock::time_point checked_ = std::chrono::steady_clock::time_point::min();
    bool started_ = false;
    bool stopped_ = false;
    // Set by stop(); read by retirements that end on a reader's thread.
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    // While the domain of an earlier run is being removed: the publishes that wait for it.
    bool clearing_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace files
