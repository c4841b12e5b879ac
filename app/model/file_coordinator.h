// The clipboard and the files that travel with it, as the model coordinates them: the
// clipboard bridge and the remote files it owns, the core's clipboard and file events,
// the questions before files are received or fetched, and the state they change: the
// transfers and the file domain's state (the model shows both and forwards their signals).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QClipboard>
#include <QObject>
#include <QStringList>

#include "bridge/core_bridge.h"
#include "bridge/events.h"
#include "clipboard/clipboard_bridge.h"
#include "files/remote_files.h"
#include "model/model_state.h"
#include "model/prompt_queue.h"

namespace model {

class FileCoordinator : public QObject {
    Q_OBJECT
public:
    // The model, its core and its questions outlive this.
    FileCoordinator(ModelState &model, bridge::CoreBridge &core, PromptQueue &prompts, QClipboard *clipboard,
                    const files::RemoteFiles::Options &options);
    ~FileCoordinator() override;
    FileCoordinator(const FileCoordinator &) = delete;
    FileCoordinator &operator=(const FileCoordinator &) = delete;

    // The core's clipboard and file events. What brings a peer's clipboard or files in
    // is acted upon only while clipboard sharing is on; what ends a transfer is handled
    // whatever the setting.
    void clipboardArrived(const bridge::CoreEventEnvelope &event);
    void filesOffered(const bridge::CoreEventEnvelope &event);
    // files_receiving, files_progress, files_sending.
    void transferProgress(const bridge::CoreEventEnvelope &event);
    void filesAvailable(const bridge::CoreEventEnvelope &event);
    void filesUnavailable(const bridge::CoreEventEnvelope &event);
    void streamEnded(const bridge::CoreEventEnvelope &event);
    void filesArrived(const bridge::CoreEventEnvelope &event);
    void notShared(const bridge::CoreEventEnvelope &event);
    // files_failed (receiving) and files_send_ended.
    void transferEnded(const bridge::CoreEventEnvelope &event, bool sending);

    // The core stopped: its transfers are gone.
    void dropTransfers();
    // The core starts again: no transfer runs, and observers are told even when none ran.
    void resetTransfers();
    // A device's session ended: its transfers and their questions go with it, unanswered.
    void peerGone(const std::string &peer_id);

    // Before the core stops or starts again: the clipboard is no longer watched and no
    // file is read from the old core.
    void detach();
    // The core runs: files are read from it, and the clipboard is watched while shared.
    void attach(bridge::CoreBridge &core);
    void startClipboard();
    // Clipboard sharing was turned on or off.
    void sharingChanged(bool on);
    // The program ends: the file server, the clips, the local copies and the file domain.
    void shutdown();
    void refreshExtension() { remoteFiles_->refreshExtension(); }
    void forgetChecked() { remoteFiles_->forgetChecked(); }
    // A clipboard changed just before the pointer leaves still reaches the core.
    void reportClipboardIfChanged() { clipboard_->report_if_changed(); }

    const clipboard::ClipboardBridge &clipboard() const { return *clipboard_; }
    const files::RemoteFiles &remoteFiles() const { return *remoteFiles_; }
    const std::vector<bridge::FileTransfer> &transfers() const { return transfers_; }
    files::FileDomain fileDomain() const { return fileDomain_; }

signals:
    void transfersChanged();
    void fileDomainChanged();
    // A download a peer sent ended complete: the peer's name to show and the received paths.
    void filesReceived(const QString &peerName, const QStringList &paths);
    // A copy here was too large to share (sizes in bytes); the peers keep their clipboard.
    void clipboardTooLarge(qint64 size, qint64 limit);

private:
    void askToReceiveFiles(std::uint32_t transfer, const std::optional<std::string> &peer_id,
                           std::int64_t count, std::uint64_t size);
    void askToFetchFiles(const clips::Clip &clip, std::function<void(bool)> answer);
    void updateTransfer(const bridge::CoreEventEnvelope &event);
    void removeTransfers(std::uint32_t transfer, bridge::FileTransfer::Direction direction);
    void setTransfers(std::vector<bridge::FileTransfer> next);

    ModelState &m_;
    bridge::CoreBridge &core_;
    PromptQueue &prompts_;
    std::unique_ptr<clipboard::ClipboardBridge> clipboard_;
    std::unique_ptr<files::RemoteFiles> remoteFiles_;
    std::vector<bridge::FileTransfer> transfers_;
    files::FileDomain fileDomain_ = files::FileDomain::unknown;
};

}  // namespace model
