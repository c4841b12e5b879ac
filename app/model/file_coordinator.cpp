// The core's clipboard and file events: a peer's clipboard, offered downloads and their
// progress, file sets readable on demand, and the ends and failures of transfers. What
// brings a peer's clipboard or files in is acted upon only while clipboard sharing is
// on; what ends a transfer is handled whatever the setting.
#include <algorithm>
#include <limits>

#include <QLocale>

#include "model/file_coordinator.h"

#include "model/app_model.h"
#include "model/log.h"
#include "model/reason_messages.h"

namespace model {

namespace {

QString file_size_text(std::uint64_t size) {
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    return QLocale().formattedDataSize(static_cast<qint64>(std::min(size, max)), 1,
                                       QLocale::DataSizeSIFormat);
}

// A count for a text with singular and plural forms (which takes an int).
int counted(std::int64_t count) {
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int>::max()));
}

}  // namespace

FileCoordinator::FileCoordinator(ModelState &model, bridge::CoreBridge &core, PromptQueue &prompts,
                                 QClipboard *clipboard, const files::RemoteFiles::Options &options)
    : m_(model),
      core_(core),
      prompts_(prompts),
      clipboard_(std::make_unique<clipboard::ClipboardBridge>(clipboard)),
      remoteFiles_(std::make_unique<files::RemoteFiles>(*clipboard_, options)) {
    // Both are members, and the core outlives this: the closures hold them plainly.
    clipboard_->did_change = [this](std::vector<bridge::ClipboardItem> items) {
        remoteFiles_->clipboardReplaced();
        core_.set_clipboard(std::move(items));
    };
    clipboard_->too_large = [this](qsizetype size, qsizetype limit) { emit clipboardTooLarge(size, limit); };
    remoteFiles_->confirm = [this](const clips::Clip &clip, std::function<void(bool)> answer) {
        askToFetchFiles(clip, std::move(answer));
    };
    remoteFiles_->extensionChanged = [this](files::FileDomain state) {
        if (fileDomain_ == state) return;
        fileDomain_ = state;
        emit fileDomainChanged();
    };
    remoteFiles_->copyFailed = [this](const QString &reason) { m_.setLastError(reason); };
}

FileCoordinator::~FileCoordinator() = default;

void FileCoordinator::clipboardArrived(const bridge::CoreEventEnvelope &e) {
    if (!m_.settings().clipboard) {
        core_.set_clipboard({});
        return;
    }
    std::vector<bridge::ClipboardItem> items;
    for (const auto &f : e.formats.value_or(std::vector<bridge::ClipboardFormat>{}))
        items.push_back({f.mime, f.data});
    if (e.peer_id)
        qCInfo(model_log, "clipboard from %s, formats: %ld", m_.logged(*e.peer_id).constData(),
               static_cast<long>(items.size()));
    remoteFiles_->clipboardReplaced();
    clipboard_->write(items);
}

void FileCoordinator::filesOffered(const bridge::CoreEventEnvelope &e) {
    if (!e.transfer) return;
    if (m_.settings().clipboard)
        askToReceiveFiles(*e.transfer, e.peer_id, e.count.value_or(0), e.total_size.value_or(0));
    else
        core_.cancel_files(*e.transfer);
}

void FileCoordinator::transferProgress(const bridge::CoreEventEnvelope &e) {
    if (m_.settings().clipboard)
        updateTransfer(e);
    else if (e.transfer)
        core_.cancel_files(*e.transfer);
}

void FileCoordinator::filesAvailable(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id || !e.manifest || !m_.settings().clipboard) return;
    qCInfo(model_log, "files copied on %s, entries: %ld", m_.logged(*e.peer_id).constData(),
           static_cast<long>(e.manifest->entries.size()));
    remoteFiles_->available(*e.peer_id, *e.manifest);
}

void FileCoordinator::filesUnavailable(const bridge::CoreEventEnvelope &e) {
    if (!e.peer_id) return;
    // Every link's end is told; only files that were on offer here are worth a line.
    if (remoteFiles_->unavailable(*e.peer_id))
        qCInfo(model_log, "files copied on %s no longer available", m_.logged(*e.peer_id).constData());
}

void FileCoordinator::streamEnded(const bridge::CoreEventEnvelope &e) {
    if (e.transfer) removeTransfers(*e.transfer, bridge::FileTransfer::Direction::receiving);
}

void FileCoordinator::filesArrived(const bridge::CoreEventEnvelope &e) {
    if (!e.transfer) return;
    removeTransfers(*e.transfer, bridge::FileTransfer::Direction::receiving);
    QStringList paths;
    for (const auto &p : e.paths.value_or(std::vector<std::string>{})) paths << QString::fromStdString(p);
    emit filesReceived(m_.name(e.peer_id), paths);
    qCInfo(model_log, "received %ld file items from %s", static_cast<long>(paths.size()),
           e.peer_id ? m_.logged(*e.peer_id).constData() : "a device");
}

void FileCoordinator::notShared(const bridge::CoreEventEnvelope &e) {
    m_.setLastError(envelope_message(e, ReasonContext::files));
}

void FileCoordinator::transferEnded(const bridge::CoreEventEnvelope &e, bool sending) {
    if (!e.transfer) return;
    prompts_.dismiss(PromptQueue::transfer_id(*e.transfer));
    removeTransfers(*e.transfer, sending ? bridge::FileTransfer::Direction::sending
                                         : bridge::FileTransfer::Direction::receiving);
    if (auto text = envelope_message(e, ReasonContext::files))
        m_.setLastError(
            (sending ? AppModel::tr("Sending files failed: %1") : AppModel::tr("Receiving files failed: %1"))
                .arg(*text));
}

void FileCoordinator::setTransfers(std::vector<bridge::FileTransfer> next) {
    if (next == transfers_) return;
    transfers_ = std::move(next);
    emit transfersChanged();
}

void FileCoordinator::dropTransfers() { setTransfers({}); }

void FileCoordinator::resetTransfers() {
    transfers_.clear();
    emit transfersChanged();
}

void FileCoordinator::peerGone(const std::string &peer_id) {
    auto remaining = transfers_;
    for (const bridge::FileTransfer &t : remaining)
        if (t.peer_id == peer_id) prompts_.dismiss(PromptQueue::transfer_id(t.transfer));
    std::erase_if(remaining, [&](const bridge::FileTransfer &t) { return t.peer_id == peer_id; });
    setTransfers(std::move(remaining));
}

void FileCoordinator::detach() {
    clipboard_->stop();
    remoteFiles_->setSource(nullptr);
}

void FileCoordinator::attach(bridge::CoreBridge &core) {
    remoteFiles_->start();
    remoteFiles_->setSource(core.leases());
    remoteFiles_->refreshExtension();
}

void FileCoordinator::startClipboard() {
    if (m_.settings().clipboard) clipboard_->start();
}

void FileCoordinator::sharingChanged(bool on) {
    if (on) {
        clipboard_->start();
        return;
    }
    // Sharing turned off: the peers get an empty clipboard, and what runs is ended.
    clipboard_->stop();
    prompts_.dismissFiles();
    core_.set_clipboard({});
    for (const auto &t : transfers_) core_.cancel_files(t.transfer);
    core_.revoke_file_streams();
    remoteFiles_->withdrawAll();
}

void FileCoordinator::shutdown() {
    clipboard_->stop();
    remoteFiles_->setSource(nullptr);
    remoteFiles_->stop();
}

void FileCoordinator::askToReceiveFiles(std::uint32_t transfer, const std::optional<std::string> &peer_id,
                                        std::int64_t count, std::uint64_t size) {
    // The same limit as for a local copy of a peer's files: ask only above it.
    if (size <= files::confirm_threshold) {
        core_.accept_files(transfer);
        return;
    }
    const QString title = AppModel::tr("%1 wants to send %n files", nullptr, counted(count))
                              .arg(PromptQueue::peer_name(m_.name(peer_id)));
    const QString message =
        AppModel::tr("%1 in all, to be saved in “Downloads/Mavrole”.").arg(file_size_text(size));
    prompts_.show(PromptQueue::transfer_id(transfer), title, message, AppModel::tr("Receive"),
                  [this, transfer](bool yes) {
                      if (yes && m_.settings().clipboard)
                          core_.accept_files(transfer);
                      else
                          core_.cancel_files(transfer);
                  });
}

void FileCoordinator::askToFetchFiles(const clips::Clip &clip, std::function<void(bool)> answer) {
    std::int64_t count = 0;
    for (const auto &e : clip.entries) count += e.dir ? 0 : 1;
    const QString title = AppModel::tr("%1 copied %n files", nullptr, counted(count))
                              .arg(PromptQueue::peer_name(m_.name(clip.peer)));
    const QString total = file_size_text(files::total_size(clip));
    const QString message =
        fileDomain_ == files::FileDomain::disabled
            ? AppModel::tr("%1 in all; it must be downloaded to this computer before it can be pasted. With "
                           "the shared clipboard turned on in Settings, it can be pasted directly.")
                  .arg(total)
            : AppModel::tr("%1 in all; it must be downloaded to this computer before it can be pasted.")
                  .arg(total);
    prompts_.show(QStringLiteral("file-clip-%1").arg(QString::fromStdString(clip.id)), title, message,
                  AppModel::tr("Download"),
                  [this, answer = std::move(answer)](bool yes) { answer(yes && m_.settings().clipboard); });
}

void FileCoordinator::updateTransfer(const bridge::CoreEventEnvelope &e) {
    if (!e.transfer) return;
    using Direction = bridge::FileTransfer::Direction;
    const Direction direction =
        e.kind == bridge::EventKind::files_sending ? Direction::sending : Direction::receiving;
    auto next = transfers_;
    auto it = std::find_if(next.begin(), next.end(), [&](const bridge::FileTransfer &t) {
        return t.direction == direction && t.transfer == *e.transfer;
    });
    bridge::FileTransfer t;
    if (it != next.end()) {
        t = *it;
    } else {
        t.direction = direction;
        t.transfer = *e.transfer;
        t.peer_id = e.peer_id;
    }
    if (e.name) t.name = *e.name;
    if (e.items) t.items = *e.items;
    if (e.count) t.count = *e.count;
    if (e.total_size)
        t.total = *e.total_size;
    else if (e.total)
        t.total = *e.total;
    if (e.received)
        t.done = *e.received;
    else if (e.sent)
        t.done = *e.sent;
    if (it != next.end())
        *it = t;
    else
        next.push_back(t);
    setTransfers(std::move(next));
}

void FileCoordinator::removeTransfers(std::uint32_t transfer, bridge::FileTransfer::Direction direction) {
    auto next = transfers_;
    std::erase_if(next, [&](const bridge::FileTransfer &t) {
        return t.transfer == transfer && t.direction == direction;
    });
    setTransfers(std::move(next));
}

}  // namespace model
