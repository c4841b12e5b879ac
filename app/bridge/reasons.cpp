#include "bridge/reasons.h"

#include <QCoreApplication>

namespace bridge {

namespace {

struct ReasonRow {
    CoreReason reason;
    std::string_view code;
    const char *message;  // catalog key, nullptr when the reason needs no message
};

// The catalog key the model shows when starting the core fails.
constexpr const char *start_failed_key = QT_TRANSLATE_NOOP("CoreReason", "无法启动 Mavrole 核心。");

constexpr ReasonRow rows[] = {
    {CoreReason::localRequest, "local_request", nullptr},
    {CoreReason::peerClosed, "peer_closed", nullptr},
    {CoreReason::peerDisconnected, "peer_disconnected", nullptr},
    {CoreReason::goingToSleep, "going_to_sleep", nullptr},
    {CoreReason::coreStopped, "core_stopped", nullptr},
    {CoreReason::heartbeatTimeout, "heartbeat_timeout",
     QT_TRANSLATE_NOOP("CoreReason", "对方没有响应（可能睡眠了或断网），回来后会自动重新连接。")},
    {CoreReason::handshakeTimeout, "handshake_timeout",
     QT_TRANSLATE_NOOP("CoreReason", "连接对方时没有完成握手，稍后会自动重试。")},
    {CoreReason::connectionLost, "connection_lost",
     QT_TRANSLATE_NOOP("CoreReason", "连接中断（网络不稳定或对方离线），会自动重新连接。")},
    {CoreReason::connectFailed, "connect_failed",
     QT_TRANSLATE_NOOP("CoreReason", "无法连接到对方：请确认对方在同一网络中，并且正在运行 Mavrole。")},
    {CoreReason::peerRefused, "peer_refused",
     QT_TRANSLATE_NOOP("CoreReason",
                       "对方拒绝了连接：对方可能移除了本机，或只允许已配对的设备。点“连接”可以重新配对。")},
    {CoreReason::identityChanged, "identity_changed",
     QT_TRANSLATE_NOOP("CoreReason",
                       "设备的身份证书变了，已拒绝连接。如果对方重装过，请取消配对后重新配对。")},
    {CoreReason::identityConflict, "identity_conflict",
     QT_TRANSLATE_NOOP("CoreReason", "另一台设备使用了相同的设备 ID，已拒绝连接。")},
    {CoreReason::replacedConnection, "replaced_connection", nullptr},
    {CoreReason::incompatible, "incompatible",
     QT_TRANSLATE_NOOP("CoreReason", "对方的 Mavrole 版本不兼容，请把两边都更新到最新版本。")},
    {CoreReason::wrongDevice, "wrong_device",
     QT_TRANSLATE_NOOP("CoreReason", "这个地址上应答的是另一台设备。")},
    {CoreReason::protocolError, "protocol_error",
     QT_TRANSLATE_NOOP("CoreReason", "对方发来了无法识别的数据，连接已断开。请把两边都更新到最新版本。")},
    {CoreReason::pairingDeclined, "pairing_declined", nullptr},
    {CoreReason::pairingDeclinedByPeer, "pairing_declined_by_peer",
     QT_TRANSLATE_NOOP("CoreReason", "对方拒绝了配对。")},
    {CoreReason::pairingTimedOut, "pairing_timed_out",
     QT_TRANSLATE_NOOP("CoreReason", "配对超时，没有在两分钟内确认。")},
    {CoreReason::pairingRequired, "pairing_required",
     QT_TRANSLATE_NOOP("CoreReason", "未配对的设备已断开（已开启“仅允许已配对的设备”）。")},
    {CoreReason::pairingBusy, "pairing_busy",
     QT_TRANSLATE_NOOP("CoreReason", "正在和另一台设备配对，请完成后再试。")},
    {CoreReason::pairingOutdated, "pairing_outdated",
     QT_TRANSLATE_NOOP("CoreReason", "对方的 Mavrole 版本太旧，无法配对，请先更新。")},
    {CoreReason::pairingFailed, "pairing_failed", QT_TRANSLATE_NOOP("CoreReason", "配对失败，请重试。")},
    {CoreReason::unpaired, "unpaired", QT_TRANSLATE_NOOP("CoreReason", "已取消配对。")},
    {CoreReason::remoteReset, "remote_reset", nullptr},
    {CoreReason::takenOverByAnotherDevice, "taken_over_by_another_device", nullptr},
    {CoreReason::takenBackLocally, "taken_back_locally", nullptr},
    {CoreReason::remoteControlOff, "remote_control_off", nullptr},
    {CoreReason::takenOver, "taken_over", nullptr},
    {CoreReason::revoked, "revoked", nullptr},
    {CoreReason::done, "done", nullptr},
    {CoreReason::cancelled, "cancelled", nullptr},
    {CoreReason::replacedByNewerCopy, "replaced_by_newer_copy", nullptr},
    {CoreReason::filesGone, "files_gone", nullptr},
    {CoreReason::tooManyFiles, "too_many_files",
     QT_TRANSLATE_NOOP("CoreReason", "复制的文件太多，文件未共享。请先压缩后再复制。")},
    {CoreReason::tooDeep, "too_deep",
     QT_TRANSLATE_NOOP("CoreReason", "复制的文件夹层级太深，文件未共享。请先压缩后再复制。")},
    {CoreReason::fileTimedOut, "file_timed_out",
     QT_TRANSLATE_NOOP("CoreReason", "读取文件超时，传输已停止。")},
    {CoreReason::fileCorrupted, "file_corrupted",
     QT_TRANSLATE_NOOP("CoreReason", "收到的文件数据不完整，传输已停止。")},
    {CoreReason::fileOperationEnded, "file_operation_ended", nullptr},
    {CoreReason::tooManyFileReads, "too_many_file_reads",
     QT_TRANSLATE_NOOP("CoreReason", "同时读取的文件太多，请稍后再试。")},
    {CoreReason::coreStartFailed, "core_start_failed", start_failed_key},
    {CoreReason::discoveryUnavailable, "discovery_unavailable",
     QT_TRANSLATE_NOOP("CoreReason", "无法打开设备发现端口（UDP 42420），可能被其他程序占用。")},
    {CoreReason::identityUnavailable, "identity_unavailable",
     QT_TRANSLATE_NOOP("CoreReason", "无法读取或创建本机的身份证书。")},
    {CoreReason::controlPortUnavailable, "control_port_unavailable",
     QT_TRANSLATE_NOOP("CoreReason", "无法打开连接端口（42421），可能有另一个 Mavrole 正在运行。")},
    {CoreReason::peerUnavailable, "peer_unavailable",
     QT_TRANSLATE_NOOP("CoreReason", "这台设备已不在网络上。")},
    {CoreReason::placementFailed, "placement_failed",
     QT_TRANSLATE_NOOP("CoreReason", "无法把设备放在这个位置。")},
    {CoreReason::dataLinkFailed, "data_link_failed",
     QT_TRANSLATE_NOOP("CoreReason", "无法建立传输剪贴板和文件的连接。")},
    {CoreReason::clipboardNotShared, "clipboard_not_shared",
     QT_TRANSLATE_NOOP("CoreReason", "剪贴板内容无法共享（可能超过 8 MB）。")},
    {CoreReason::clipboardNotReceived, "clipboard_not_received",
     QT_TRANSLATE_NOOP("CoreReason", "没能收到对方的剪贴板。")},
    {CoreReason::filesNotShared, "files_not_shared", QT_TRANSLATE_NOOP("CoreReason", "复制的文件无法共享。")},
    {CoreReason::filesNotReceived, "files_not_received",
     QT_TRANSLATE_NOOP("CoreReason", "没能接收对方的文件。")},
    {CoreReason::other, "other", nullptr},
};

static_assert(std::size(rows) == core_reason_count);

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (static_cast<std::size_t>(rows[i].reason) != i) return false;
    return true;
}
static_assert(rows_in_order());

const ReasonRow &row(CoreReason reason) { return rows[static_cast<std::size_t>(reason)]; }

QString translated(const char *key) { return QCoreApplication::translate("CoreReason", key); }

}  // namespace

const std::array<CoreReason, core_reason_count> &all_core_reasons() {
    static const auto all = [] {
        std::array<CoreReason, core_reason_count> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = rows[i].reason;
        return out;
    }();
    return all;
}

std::string_view reason_code_text(CoreReason reason) { return row(reason).code; }

std::optional<CoreReason> reason_from_code(std::string_view code) {
    for (const auto &r : rows)
        if (r.code == code) return r.reason;
    return std::nullopt;
}

CoreReason reason_from_event_code(std::string_view code) {
    return reason_from_code(code).value_or(CoreReason::other);
}

QString reason_fallback(ReasonContext context) {
    switch (context) {
    case ReasonContext::connection: return translated(QT_TRANSLATE_NOOP("CoreReason", "连接已断开。"));
    case ReasonContext::files: return translated(QT_TRANSLATE_NOOP("CoreReason", "读写文件时出错。"));
    case ReasonContext::general:
        return translated(QT_TRANSLATE_NOOP("CoreReason", "出现了意外错误，详情见日志。"));
    }
    return {};
}

std::optional<QString> reason_message(CoreReason reason, ReasonContext context) {
    if (reason == CoreReason::other) return reason_fallback(context);
    if (const char *key = row(reason).message) return translated(key);
    return std::nullopt;
}

QString core_start_failed_text() { return translated(start_failed_key); }

}  // namespace bridge
