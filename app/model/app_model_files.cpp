// The core's clipboard and file events: a peer's clipboard, offered downloads and their
// progress, file sets readable on demand, and the ends and failures of transfers. What
// brings a peer's clipboard or files in is acted upon only while clipboard sharing is
// on; what ends a transfer is handled whatever the setting.
#include <algorithm>
#include <limits>

#include <QLocale>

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

}  // namespace

void AppModel::onClipboard(const bridge::CoreEventEnvelope &e) {
    if (!settings_.clipboard) {
        core_->set_clipboard({});
        return;
    }
    std::vector<bridge::ClipboardItem> items;
    for (const auto &f : e.formats.value_or(std::vector<bridge::ClipboardFormat>{}))
        items.push_back({f.mime, f.data});
    clipboard_->write(items);
}

void AppModel::onFilesOffered(const bridge::CoreEventEnvelope &e) {
    if (!e.transfer) return;
    if (settings_.clipboard)
        askToReceiveFiles(*e.transfer, e.peer_id, e.count.value_or(0), e.total_size.value_or(0));
    else
        core_->cancel_files(*e.transfer);
}

void AppModel::onTransferProgress(const bridge::CoreEventEnvelope &e) {
    if (settings_.clipboard)
        updateTransfer(e);
    else if (e.transfer)
        core_->cancel_files(*e.transfer);
}

void AppModel::onFilesReceived(const bridge::CoreEventEnvelope &e) {
    if (!e.transfer) return;
    removeTransfers(*e.transfer, bridge::FileTransfer::Direction::receiving);
    QStringList paths;
    for (const auto &p : e.paths.value_or(std::vector<std::string>{})) paths << QString::fromStdString(p);
    emit filesReceived(name(e.peer_id), paths);
    qCInfo(model_log, "received %ld file items", static_cast<long>(paths.size()));
}

void AppModel::onTransferFailed(const bridge::CoreEventEnvelope &e) {
    if (!e.transfer) return;
    const bool sending = e.kind == bridge::EventKind::files_send_ended;
    prompts_.dismiss(PromptQueue::transfer_id(*e.transfer));
    removeTransfers(*e.transfer, sending ? bridge::FileTransfer::Direction::sending
                                         : bridge::FileTransfer::Direction::receiving);
    if (auto text = envelope_message(e, ReasonContext::files))
        setLastError(
            (sending ? tr("Sending files failed: %1") : tr("Receiving files failed: %1")).arg(*text));
}

void AppModel::askToReceiveFiles(std::uint32_t transfer, const std::optional<std::string> &peer_id,
                                 std::int64_t count, std::uint64_t size) {
    // The same limit as for a local copy of a peer's files: ask only above it.
    if (size <= files::confirm_threshold) {
        core_->accept_files(transfer);
        return;
    }
    const QString title =
        tr("%1 wants to send %2 files").arg(PromptQueue::peer_name(name(peer_id)), QString::number(count));
    const QString message = tr("%1 in all, to be saved in “Downloads/Mavrole”.").arg(file_size_text(size));
    prompts_.show(PromptQueue::transfer_id(transfer), title, message, tr("Receive"),
                  [this, transfer](bool yes) {
                      if (yes && settings_.clipboard)
                          core_->accept_files(transfer);
                      else
                          core_->cancel_files(transfer);
                  });
}

void AppModel::askToFetchFiles(const clips::Clip &clip, std::function<void(bool)> answer) {
    std::int64_t count = 0;
    for (const auto &e : clip.entries) count += e.dir ? 0 : 1;
    const QString title =
        tr("%1 copied %2 files").arg(PromptQueue::peer_name(name(clip.peer)), QString::number(count));
    const QString total = file_size_text(files::total_size(clip));
    const QString message =
        fileDomain_ == files::FileDomain::disabled
            ? tr("%1 in all; it must be downloaded to this computer before it can be pasted. With the shared "
                 "clipboard turned on in Settings, it can be pasted directly.")
                  .arg(total)
            : tr("%1 in all; it must be downloaded to this computer before it can be pasted.").arg(total);
    prompts_.show(QStringLiteral("file-clip-%1").arg(QString::fromStdString(clip.id)), title, message,
                  tr("Download"),
                  [this, answer = std::move(answer)](bool yes) { answer(yes && settings_.clipboard); });
}

void AppModel::updateTransfer(const bridge::CoreEventEnvelope &e) {
    if (!e.transfer) return;
    using Direction = bridge::FileTransfer::Direction;
    const Direction direction = e.kind == bridge::EventKind::files_sending ? Direction::sending : Direction::receiving;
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
    assign(transfers_, std::move(next), &AppModel::transfersChanged);
}

void AppModel::removeTransfers(std::uint32_t transfer, bridge::FileTransfer::Direction direction) {
    auto next = transfers_;
    std::erase_if(next, [&](const bridge::FileTransfer &t) {
        return t.transfer == transfer && t.direction == direction;
    });
    assign(transfers_, std::move(next), &AppModel::transfersChanged);
}

}  // namespace model
