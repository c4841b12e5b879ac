#include "files/remote_files.h"

#include "clips/clip_store.h"
#include "clips/clip_tree.h"
#include "clips/executables.h"
#include "clips/files_group.h"
#include "clips/secret.h"
#include "files/local_copy.h"
#include "files/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

namespace files {

namespace {
// A publish waits up to 10 s for its placeholders; the program does not wait much longer.
constexpr std::chrono::milliseconds runs_at_exit{12000};

RemoteFiles::Options handing(RemoteFiles::Options options, const std::string &secret) {
    options.helper.set_secret(secret);
    return options;
}

QString size_text(std::uint64_t bytes) {
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    return QLocale().formattedDataSize(static_cast<qint64>(std::min(bytes, max)), 1,
                                       QLocale::DataSizeSIFormat);
}
}  // namespace

const char *file_domain_text(FileDomain value) {
    switch (value) {
    case FileDomain::unknown: return "unknown";
    case FileDomain::enabled: return "enabled";
    case FileDomain::disabled: return "disabled";
    case FileDomain::unavailable: return "unavailable";
    }
    return "unknown";
}

std::uint64_t total_size(const clips::Clip &clip) {
    std::uint64_t sum = 0;
    for (const auto &entry : clip.entries) {
        if (entry.size > std::numeric_limits<std::uint64_t>::max() - sum)
            return std::numeric_limits<std::uint64_t>::max();
        sum += entry.size;
    }
    return sum;
}

RemoteFiles::Options RemoteFiles::defaults() {
    Options options;
    options.container = clips::container();
    return options;
}

RemoteFiles::RemoteFiles(clipboard::ClipboardBridge &clipboard, Options options, QObject *parent)
    : QObject(parent),
      clipboard_(clipboard),
      secret_(clips::new_secret()),
      options_(handing(std::move(options), secret_)) {
    if (options_.container) {
        if (secret_.empty()) qCWarning(files_log, "no secret for the file provider: its reads will fail");
        FileServer::Options server;
        server.secret = secret_;
        QPointer<RemoteFiles> self(this);
        server.no_room = [self](const clips::SpaceReport &report) {
            QCoreApplication *app = QCoreApplication::instance();
            if (app == nullptr) return;
            QMetaObject::invokeMethod(
                app,
                [self, report] {
                    if (self) self->cacheFull(report);
                },
                Qt::QueuedConnection);
        };
        server_ = FileServer::create(*options_.container + "/" + clips::socket_name, std::move(server));
    }
}

RemoteFiles::~RemoteFiles() { cancelFetch(); }

void RemoteFiles::cancelFetch() {
    if (fetching_) *fetching_ = true;
    fetching_.reset();
}

void RemoteFiles::start() {
    if (started_) return;
    started_ = true;
    local_copy::prune({});
    if (options_.container) {
        clips::clip_store::remove_all(*options_.container);
        // A domain that an earlier run left mounted (it was killed, or its provider still
        // waits for a reader) goes, and its provider with the bytes it fetched; the first
        // publish mounts a fresh one.
        clearing_ = true;
        QPointer<RemoteFiles> self(this);
        options_.helper.run({"remove"}, this, [self](int status, QString) {
            if (!self) return;
            if (status != 0)
                qCWarning(files_log, "the file domain of an earlier run was not removed (%d)", status);
            self->clearing_ = false;
            for (auto &publish : std::exchange(self->waiting_, {})) publish();
        });
    }
    if (server_) server_->start();
}

void RemoteFiles::stop() {
    if (stopped_) return;
    stopped_ = true;
    *ended_ = true;
    cancelFetch();
    current_.reset();
    previous_.reset();
    offering_.clear();
    placeholders_.clear();
    waiting_.clear();
    if (server_) server_->stop();
    local_copy::prune({});
    if (!options_.container) return;
    clips::clip_store::remove_all(*options_.container);
    if (!started_) return;
    // A run under way (the state question mounts the domain) ends first: were it to mount
    // after this removal, the domain and its provider would outlive the program.
    if (!options_.helper.wait_for_runs(runs_at_exit))
        qCWarning(files_log, "the domain helper was still running at exit");
    const int status = options_.helper.run_now({"remove"}).status;
    if (status != 0) qCWarning(files_log, "the file domain was not removed at exit (%d)", status);
}

void RemoteFiles::setSource(std::shared_ptr<bridge::LeaseSource> source) {
    source_ = source;
    if (server_) server_->set_source(std::move(source));
}

void RemoteFiles::available(const std::string &peer, const clips::Manifest &manifest) {
    clips::Clip clip;
    clip.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    clip.peer = peer;
    clip.transfer = manifest.transfer;
    clip.entries = manifest.entries;
    clip.created = QDateTime::currentMSecsSinceEpoch() / 1000.0 - clips::reference_epoch;
    offering_.insert(peer);
    replace(clip);

    // Nothing stale is pasted meanwhile; the emptied clipboard is not sent to the peers.
    const long hold = clipboard_.clear();
    const std::uint64_t total = total_size(clip);
    qCDebug(files_log, "peer files, entries: %ld, bytes: %llu", static_cast<long>(clip.entries.size()),
            static_cast<unsigned long long>(total));
    if (total > placeholder_threshold && server_)
        publish(clip, hold);
    else
        fetchLocally(clip, hold);
}

bool RemoteFiles::unavailable(const std::string &peer) {
    qCDebug(files_log, "peer files no longer available");
    retirePlaceholders([&](const clips::Clip &clip) { return clip.peer == peer; });
    return offering_.erase(peer) != 0;
}

void RemoteFiles::clipboardReplaced() {
    retirePlaceholders([](const clips::Clip &) { return true; });
}

void RemoteFiles::retirePlaceholders(const std::function<bool(const clips::Clip &)> &ends) {
    for (std::optional<clips::Clip> *slot : {&previous_, &current_})
        if (*slot && placeholders_.count((*slot)->id) && ends(**slot)) {
            retire(**slot);
            slot->reset();
        }
}

void RemoteFiles::replace(const clips::Clip &clip) {
    cancelFetch();
    if (previous_) retire(*previous_);
    previous_.reset();
    // The new offer ends the one before: placeholders do not stay for it.
    retirePlaceholders([](const clips::Clip &) { return true; });
    previous_ = std::move(current_);
    current_ = clip;
    std::set<std::string> keeping{current_->id};
    if (previous_) keeping.insert(previous_->id);
    local_copy::prune(keeping);
}

void RemoteFiles::publish(const clips::Clip &clip, long hold) {
    if (!options_.container || !server_) {
        fetchLocally(clip, hold);
        return;
    }
    if (clearing_) {
        waiting_.push_back([this, clip, hold] {
            if (isCurrent(clip.id)) publish(clip, hold);
        });
        return;
    }
    if (int error = clips::clip_store::write(clip, *options_.container); error != 0) {
        qCWarning(files_log, "clip not written: %s", std::strerror(error));
        fetchLocally(clip, hold);
        return;
    }
    server_->serve(clip);
    placeholders_.insert(clip.id);

    const clips::ClipTree tree(clip);
    std::vector<std::string> names;
    if (auto top = tree.children.find(std::string()); top != tree.children.end())
        for (const std::string &path : top->second)
            if (const clips::ClipNode *node = tree.node(path)) names.push_back(node->name);
    std::vector<std::string> arguments{"publish", clip.id};
    std::string input;
    std::size_t bytes = 0;
    for (const std::string &name : names) bytes += name.size() + 1;
    if (bytes <= argument_budget) {
        arguments.insert(arguments.end(), names.begin(), names.end());
    } else {
        arguments = {"publish", clips::names_on_stdin, clip.id};
        for (const std::string &name : names) input.append(name).push_back('\0');
    }
    QPointer<RemoteFiles> self(this);
    auto done = [self, clip, names, hold](int status, QString output) {
        if (!self || !self->isCurrent(clip.id)) return;  // a newer offer took over
        if (status != 0) {
            qCInfo(files_log, "placeholders not made (%d), fetching instead", status);
            if (status == 3 && self->extensionChanged) self->extensionChanged(FileDomain::disabled);
            clips::clip_store::remove(clip.id, *self->options_.container);
            self->placeholders_.erase(clip.id);
            self->fetchLocally(clip, hold);  // still served until it is retired
            return;
        }
        const QString folder = output.trimmed();
        QStringList paths;
        for (const std::string &name : names)
            paths << folder + QLatin1Char('/') + QString::fromStdString(name);
        self->ready(clip, paths, hold);
    };
    options_.helper.run(std::move(arguments), this, std::move(done), std::move(input));
}

void RemoteFiles::fetchLocally(const clips::Clip &clip, long hold) {
    if (total_size(clip) > confirm_threshold && confirm) {
        QPointer<RemoteFiles> self(this);
        confirm(clip, [self, clip, hold](bool yes) {
            if (yes && self) self->fetchLocallyNow(clip, hold);
        });
        return;
    }
    fetchLocallyNow(clip, hold);
}

void RemoteFiles::fetchLocallyNow(const clips::Clip &clip, long hold) {
    if (!source_) return;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    fetching_ = flag;
    QPointer<RemoteFiles> self(this);
    QThreadPool::globalInstance()->start(
        [self, source = source_, clip, flag, hold, probe = options_.free_space] {
            QStringList paths;
            std::optional<local_copy::CopyError> error;
            // A copy that cannot fit asks nothing of the peer.
            if (auto base = local_copy::root()) error = local_copy::room_for(clip, *base, probe);
            if (!error) {
                if (auto lease = source->open(clip.peer, clip.transfer)) {
                    auto result = local_copy::fetch(
                        clip, *lease, [flag] { return flag->load(); }, probe);
                    error = result.error;
                    if (!result.error)
                        for (const std::string &item : result.items) paths << QString::fromStdString(item);
                }
            }
            QCoreApplication *app = QCoreApplication::instance();
            if (app == nullptr) return;
            QMetaObject::invokeMethod(
                app,
                [self, clip, paths, hold, error] {
                    if (!self) return;
                    if (error && error->kind == local_copy::CopyError::no_space) self->noRoom(clip, *error);
                    self->ready(clip, paths, hold);
                },
                Qt::QueuedConnection);
        });
}

void RemoteFiles::noRoom(const clips::Clip &clip, const local_copy::CopyError &error) {
    qCWarning(files_log, "no room for a local copy: %llu bytes needed, %llu free",
              static_cast<unsigned long long>(error.needed),
              static_cast<unsigned long long>(error.available));
    if (!isCurrent(clip.id) || !copyFailed) return;
    copyFailed(tr("Not enough disk space to copy the other device’s files: %1 needed, %2 available.")
                   .arg(size_text(error.needed), size_text(error.available)));
}

void RemoteFiles::cacheFull(const clips::SpaceReport &report) {
    const QString folder = QString::fromStdString(clips::content_cache().value_or(std::string()));
    qCWarning(files_log, "no room in the file cache %s: %llu bytes needed, %llu free", qUtf8Printable(folder),
              static_cast<unsigned long long>(report.needed),
              static_cast<unsigned long long>(report.available));
    if (!isCurrent(report.clip) || !copyFailed) return;
    copyFailed(tr("Not enough disk space in %3 to copy the other device’s files: %1 needed, %2 available.")
                   .arg(size_text(report.needed), size_text(report.available), folder));
}

void RemoteFiles::ready(const clips::Clip &clip, const QStringList &paths, long hold) {
    if (!isCurrent(clip.id)) return;
    if (!paths.isEmpty()) {
        if (!clipboard_.write_files(paths, hold))
            qCInfo(files_log, "pasteboard changed meanwhile: peer files not written");
        return;
    }
    qCWarning(files_log, "peer files could not be made pasteable");
}

void RemoteFiles::retire(const clips::Clip &clip) {
    placeholders_.erase(clip.id);
    if (!options_.container || !server_) return;
    // May run on the thread of the clip's last reader.
    server_->retire(
        clip.id, [container = *options_.container, id = clip.id, helper = options_.helper, ended = ended_] {
            clips::clip_store::remove(id, container);
            // A signal after the exit's remove would mount the domain again.
            if (!*ended) helper.run({"signal"}, nullptr);
        });
}

void RemoteFiles::withdrawAll() {
    cancelFetch();
    if (current_) retire(*current_);
    if (previous_) retire(*previous_);
    current_.reset();
    previous_.reset();
    offering_.clear();
    local_copy::prune({});
}

void RemoteFiles::refreshExtension() {
    if (!options_.container || !server_) {
        if (extensionChanged) extensionChanged(FileDomain::unavailable);
        return;
    }
    if (clearing_) {
        // Asked now, the helper would mount the domain for the earlier run's removal to take
        // away again: the question waits for the removal, as publishes do.
        waiting_.push_back([this] { refreshExtension(); });
        return;
    }
    if (checking_) return;
    const auto now = options_.now();
    if (checked_ != std::chrono::steady_clock::time_point::min() && now - checked_ <= refresh_interval)
        return;
    checking_ = true;
    QPointer<RemoteFiles> self(this);
    options_.helper.run({"status"}, this, [self](int status, QString) {
        if (!self) return;
        self->checking_ = false;
        self->checked_ = self->options_.now();
        const FileDomain state = status == 0   ? FileDomain::enabled
                                 : status == 3 ? FileDomain::disabled
                                               : FileDomain::unavailable;
        if (state == FileDomain::unavailable)
            qCInfo(files_log, "file extension unavailable: the domain helper answered %d", status);
        if (self->extensionChanged) self->extensionChanged(state);
    });
}

}  // namespace files
