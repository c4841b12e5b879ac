// The clipboard and the files that travel with it, as the model coordinates them: the
// clipboard bridge and the remote files it owns, the core's clipboard and file events,
// and the questions before files are received or fetched. The state the windows show
// (transfers, the file domain's state, the notice line) stays the model's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QClipboard>

#include "bridge/core_bridge.h"
#include "bridge/events.h"
#include "clipboard/clipboard_bridge.h"
#include "files/remote_files.h"

namespace model {

class AppModel;

class FileCoordinator {
public:
    FileCoordinator(AppModel &model, QClipboard *clipboard, const files::RemoteFiles::Options &options);
    ~FileCoordinator();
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
    void filesReceived(const bridge::CoreEventEnvelope &event);
    void notShared(const bridge::CoreEventEnvelope &event);
    // files_failed (receiving) and files_send_ended.
    void transferEnded(const bridge::CoreEventEnvelope &event, bool sending);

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

private:
    void askToReceiveFiles(std::uint32_t transfer, const std::optional<std::string> &peer_id,
                           std::int64_t count, std::uint64_t size);
    void askToFetchFiles(const clips::Clip &clip, std::function<void(bool)> answer);
    void updateTransfer(const bridge::CoreEventEnvelope &event);
    void removeTransfers(std::uint32_t transfer, bridge::FileTransfer::Direction direction);

    AppModel &m_;
    std::unique_ptr<clipboard::ClipboardBridge> clipboard_;
    std::unique_ptr<files::RemoteFiles> remoteFiles_;
};

}  // namespace model
