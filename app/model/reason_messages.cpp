#include "model/reason_messages.h"

#include <QCoreApplication>

#include "model/log.h"

namespace model {

namespace {

using bridge::CoreReason;

struct MessageRow {
    CoreReason reason;
    const char *key;  // catalog key
};

// The catalog key the model shows when starting the core fails.
constexpr const char *start_failed_key = QT_TRANSLATE_NOOP("CoreReason", "无法启动 Mavrole 核心。");

// The reasons that tell the user something; every other one needs no message.
constexpr MessageRow messages[] = {
    {CoreReason::heartbeatTimeout,
     QT_TRANSLATE_NOOP("CoreReason", "对方没有响应（可能睡眠了或断网），回来后会自动重新连接。")},
    {CoreReason::handshakeTimeout,
     QT_TRANSLATE_NOOP("CoreReason", "连接对方时没有完成握手，稍后会自动重试。")},
    {CoreReason::connectionLost,
     QT_TRANSLATE_NOOP("CoreReason", "连接中断（网络不稳定或对方离线），会自动重新连接。")},
    {CoreReason::connectFailed,
     QT_TRANSLATE_NOOP("CoreReason", "无法连接到对方：请确认对方在同一网络中，并且正在运行 Mavrole。")},
    {CoreReason::peerRefused,
     QT_TRANSLATE_NOOP("CoreReason",
                       "对方拒绝了连接：对方可能移除了本机，或只允许已配对的设备。点“连接”可以重新配对。")},
    {CoreReason::identityChanged,
     QT_TRANSLATE_NOOP("CoreReason",
                       "设备的身份证书变了，已拒绝连接。如果对方重装过，请取消配对后重新配对。")},
    {CoreReason::identityConflict,
     QT_TRANSLATE_NOOP("CoreReason", "另一台设备使用了相同的设备 ID，已拒绝连接。")},
    {CoreReason::incompatible,
     QT_TRANSLATE_NOOP("CoreReason", "对方的 Mavrole 版本不兼容，请把两边都更新到最新版本。")},
    {CoreReason::wrongDevice, QT_TRANSLATE_NOOP("CoreReason", "这个地址上应答的是另一台设备。")},
    {CoreReason::protocolError,
     QT_TRANSLATE_NOOP("CoreReason", "对方发来了无法识别的数据，连接已断开。请把两边都更新到最新版本。")},
    {CoreReason::pairingDeclinedByPeer, QT_TRANSLATE_NOOP("CoreReason", "对方拒绝了配对。")},
    {CoreReason::pairingTimedOut, QT_TRANSLATE_NOOP("CoreReason", "配对超时，没有在两分钟内确认。")},
    {CoreReason::pairingRequired,
     QT_TRANSLATE_NOOP("CoreReason", "未配对的设备已断开（已开启“仅允许已配对的设备”）。")},
    {CoreReason::pairingBusy, QT_TRANSLATE_NOOP("CoreReason", "正在和另一台设备配对，请完成后再试。")},
    {CoreReason::pairingOutdated,
     QT_TRANSLATE_NOOP("CoreReason", "对方的 Mavrole 版本太旧，无法配对，请先更新。")},
    {CoreReason::pairingFailed, QT_TRANSLATE_NOOP("CoreReason", "配对失败，请重试。")},
    {CoreReason::unpaired, QT_TRANSLATE_NOOP("CoreReason", "已取消配对。")},
    {CoreReason::tooManyFiles,
     QT_TRANSLATE_NOOP("CoreReason", "复制的文件太多，文件未共享。请先压缩后再复制。")},
    {CoreReason::tooDeep,
     QT_TRANSLATE_NOOP("CoreReason", "复制的文件夹层级太深，文件未共享。请先压缩后再复制。")},
    {CoreReason::fileTimedOut, QT_TRANSLATE_NOOP("CoreReason", "读取文件超时，传输已停止。")},
    {CoreReason::fileCorrupted, QT_TRANSLATE_NOOP("CoreReason", "收到的文件数据不完整，传输已停止。")},
    {CoreReason::tooManyFileReads, QT_TRANSLATE_NOOP("CoreReason", "同时读取的文件太多，请稍后再试。")},
    {CoreReason::coreStartFailed, start_failed_key},
    {CoreReason::discoveryUnavailable,
     QT_TRANSLATE_NOOP("CoreReason", "无法打开设备发现端口（UDP 42420），可能被其他程序占用。")},
    {CoreReason::identityUnavailable, QT_TRANSLATE_NOOP("CoreReason", "无法读取或创建本机的身份证书。")},
    {CoreReason::controlPortUnavailable,
     QT_TRANSLATE_NOOP("CoreReason", "无法打开连接端口（42421），可能有另一个 Mavrole 正在运行。")},
    {CoreReason::peerUnavailable, QT_TRANSLATE_NOOP("CoreReason", "这台设备已不在网络上。")},
    {CoreReason::placementFailed, QT_TRANSLATE_NOOP("CoreReason", "无法把设备放在这个位置。")},
    {CoreReason::dataLinkFailed, QT_TRANSLATE_NOOP("CoreReason", "无法建立传输剪贴板和文件的连接。")},
    {CoreReason::clipboardNotShared,
     QT_TRANSLATE_NOOP("CoreReason", "剪贴板内容无法共享（可能超过 8 MB）。")},
    {CoreReason::clipboardNotReceived, QT_TRANSLATE_NOOP("CoreReason", "没能收到对方的剪贴板。")},
    {CoreReason::filesNotShared, QT_TRANSLATE_NOOP("CoreReason", "复制的文件无法共享。")},
    {CoreReason::filesNotReceived, QT_TRANSLATE_NOOP("CoreReason", "没能接收对方的文件。")},
};

QString translated(const char *key) { return QCoreApplication::translate("CoreReason", key); }

}  // namespace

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
    for (const MessageRow &row : messages)
        if (row.reason == reason) return translated(row.key);
    return std::nullopt;
}

QString core_start_failed_text() { return translated(start_failed_key); }

std::optional<QString> envelope_message(const bridge::CoreEventEnvelope &envelope, ReasonContext context) {
    const CoreReason code = envelope.reason_code.value_or(CoreReason::other);
    if (code == CoreReason::other) {
        const std::string &detail = envelope.reason    ? *envelope.reason
                                    : envelope.message ? *envelope.message
                                                       : std::string();
        qCCritical(model_log, "%s without a known code: %s", envelope.event.c_str(), detail.c_str());
    }
    return reason_message(code, context);
}

}  // namespace model
