#include "bridge/events.h"
#include "i18n/catalog.h"
#include "log_lines.h"
#include "model/reason_messages.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace model;
using bridge::all_core_reasons;
using bridge::CoreEventEnvelope;
using bridge::CoreReason;

namespace {

// The critical lines logged.
bool critical_only(QtMsgType type, const char *) { return type == QtCriticalMsg; }

CoreEventEnvelope event_with(const char *text) { return *bridge::decode_envelope(std::string_view(text)); }

}  // namespace

TEST(ReasonMessages, MessagesPerContext) {
    const ReasonContext contexts[] = {ReasonContext::connection, ReasonContext::files,
                                      ReasonContext::general};
    for (auto context : contexts) {
        EXPECT_EQ(reason_message(CoreReason::heartbeatTimeout, context),
                  QStringLiteral("The other device stopped responding (it may be asleep or offline). Mavrole "
                                 "reconnects when it is back."));
        EXPECT_EQ(reason_message(CoreReason::cancelled, context), std::nullopt);
        EXPECT_EQ(reason_message(CoreReason::other, context), reason_fallback(context));
        EXPECT_EQ(reason_message(CoreReason::coreStartFailed, context), core_start_failed_text());
    }
    EXPECT_EQ(reason_fallback(ReasonContext::connection), QStringLiteral("The connection was closed."));
    EXPECT_EQ(reason_fallback(ReasonContext::files),
              QStringLiteral("An error occurred while reading or writing files."));
    EXPECT_EQ(reason_fallback(ReasonContext::general),
              QStringLiteral("An unexpected error occurred. See the log for details."));
    std::size_t with_message = 0;
    for (auto r : all_core_reasons()) with_message += reason_message(r, ReasonContext::general).has_value();
    EXPECT_EQ(with_message, 34u);  // 33 rows with a message, plus the fallback of other
}

TEST(ReasonMessages, EventMessagesLogWhatHasNoKnownCode) {
    struct Case {
        const char *event;
        ReasonContext context;
        std::optional<QString> message;
        const char *logged;  // nullptr: nothing logged
    };
    const Case cases[] = {
        {R"({"event":"files_failed","reason":"disk full"})", ReasonContext::files,
         QStringLiteral("An error occurred while reading or writing files."),
         "files_failed without a known code: disk full"},
        {R"({"event":"disconnected","reason_code":"heartbeat_timeout"})", ReasonContext::connection,
         QStringLiteral("The other device stopped responding (it may be asleep or offline). Mavrole "
                        "reconnects when it is back."),
         nullptr},
        {R"({"event":"disconnected","reason_code":"cancelled"})", ReasonContext::general, std::nullopt,
         nullptr},
        {R"({"event":"error","reason_code":"other","message":"boom"})", ReasonContext::general,
         QStringLiteral("An unexpected error occurred. See the log for details."),
         "error without a known code: boom"},
        {R"({"event":"error"})", ReasonContext::general,
         QStringLiteral("An unexpected error occurred. See the log for details."),
         "error without a known code: "},
    };
    for (const auto &c : cases) {
        LogLines capture(critical_only);
        EXPECT_EQ(envelope_message(event_with(c.event), c.context), c.message) << c.event;
        if (c.logged == nullptr)
            EXPECT_TRUE(capture.lines().isEmpty()) << c.event;
        else
            EXPECT_EQ(capture.lines(), QStringList{QString::fromUtf8(c.logged)}) << c.event;
    }
}

// Each text says what happened. A refusal while this computer was pairing (the other device
// was busy with another pairing) is not told as a device that removed this computer, which
// stays the text of a refusal at any other time; a start that failed on the identity file
// says so instead of blaming another copy of the program.
TEST(ReasonMessages, TextsSayWhatHappened) {
    const QString removed = QStringLiteral("The other device refused the connection: it may have removed "
                                           "this computer, or it only allows paired "
                                           "devices. Click “Connect” to pair again.");
    const QString busy = QStringLiteral("The other device did not take the pairing request: it may be "
                                        "pairing with another device, or it turns requests away for now. "
                                        "Ask its user to click “Connect” in this computer's row there.");
    struct Case {
        CoreReason reason;
        ReasonContext context;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {CoreReason::peerRefused, ReasonContext::connection, removed},
        {CoreReason::peerRefused, ReasonContext::pairing, busy},
        {CoreReason::pairingDeclinedByPeer, ReasonContext::pairing,
         QStringLiteral("The other device declined pairing.")},
        {CoreReason::other, ReasonContext::pairing, QStringLiteral("The connection was closed.")},
        {CoreReason::localRequest, ReasonContext::pairing, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reason_message(c.reason, c.context), c.message)
            << bridge::reason_code_text(c.reason) << " in context " << int(c.context);

    const QString path = QStringLiteral("/home/u/.local/share/mavrole/identity.pem");
    const auto identity = start_failure_advice(CoreReason::identityUnavailable, path);
    ASSERT_TRUE(identity);
    EXPECT_TRUE(
        identity->contains(QStringLiteral("identity file ") + path + QStringLiteral(" could not be read")))
        << identity->toStdString();
    EXPECT_FALSE(identity->contains(QStringLiteral("copy of Mavrole"))) << identity->toStdString();
    for (CoreReason other : {CoreReason::controlPortUnavailable, CoreReason::discoveryUnavailable,
                             CoreReason::coreStartFailed, CoreReason::other})
        EXPECT_FALSE(start_failure_advice(other, path)) << bridge::reason_code_text(other);
}

// The connection port held: the message says what failed and the advice who holds the
// port, as far as this computer can tell, never guessing at another copy of Mavrole.
TEST(ReasonMessages, APortHolderIsToldAsItIs) {
    EXPECT_EQ(reason_message(CoreReason::controlPortUnavailable, ReasonContext::general),
              QStringLiteral("Could not open the connection port (UDP 42421): another program is using it."));
    using Kind = platform::PortHolder::Kind;
    const auto holder = [](Kind kind, unsigned uid, std::string user, std::optional<int> pid,
                           std::string program) {
        return platform::PortHolder{kind, uid, std::move(user), pid, std::move(program)};
    };
    struct Case {
        platform::PortHolder holder;
        QString advice;
    };
    const Case cases[] = {
        {holder(Kind::other_user, 1001, "alice", std::nullopt, ""),
         QStringLiteral(
             "A program of the user “alice” holds it. Mavrole starts by itself once it is free; ask "
             "them or an administrator to end it.")},
        {holder(Kind::other_user, 1001, "", std::nullopt, ""),
         QStringLiteral(
             "A program of another user (user ID 1001) holds it. Mavrole starts by itself once it is "
             "free; ask them or an administrator to end it.")},
        {holder(Kind::this_user, 1000, "", 4242, "mavrole"),
         QStringLiteral("Another copy of Mavrole (process 4242), started in another session, holds it. Quit "
                        "that copy, and this one starts by itself.")},
        // A program's name is the user's to choose: shown as plain text.
        {holder(Kind::this_user, 1000, "", 77, "nc\x1b[2J\u202e"),
         QStringLiteral(
             "Your program “nc\uFFFD[2J” (process 77) holds it. End it, and Mavrole starts by itself.")},
        {holder(Kind::this_user, 1000, "", std::nullopt, ""),
         QStringLiteral("One of your programs holds it. End it, and Mavrole starts by itself.")},
        {holder(Kind::this_process, 1000, "", 4243, "mavrole"),
         QStringLiteral("Mavrole itself still holds it from its previous start; it starts again by itself.")},
        {holder(Kind::nobody, 0, "", std::nullopt, ""),
         QStringLiteral("Nothing holds the port any more: Mavrole starts again.")},
        {holder(Kind::unknown, 0, "", std::nullopt, ""),
         QStringLiteral("End the program that holds it: Mavrole tries again every 30 seconds.")},
    };
    for (const Case &c : cases) EXPECT_EQ(port_holder_advice(c.holder), c.advice);
    // The tray's line names the holder in a few words, the same way.
    const std::pair<platform::PortHolder, QString> lines[] = {
        {holder(Kind::other_user, 1001, "alice", std::nullopt, ""),
         QStringLiteral("Held by a program of the user “alice”")},
        {holder(Kind::other_user, 1001, "", std::nullopt, ""),
         QStringLiteral("Held by a program of another user (user ID 1001)")},
        {holder(Kind::this_user, 1000, "", 4242, "mavrole"),
         QStringLiteral("Held by another copy of Mavrole (process 4242)")},
        {holder(Kind::this_user, 1000, "", 77, "nc\x1b[2J\u202e"),
         QStringLiteral("Held by your program “nc\uFFFD[2J” (process 77)")},
        {holder(Kind::this_user, 1000, "", std::nullopt, ""), QStringLiteral("Held by one of your programs")},
        {holder(Kind::unknown, 0, "", std::nullopt, ""), QStringLiteral("Held by another program")},
    };
    for (const auto &[h, line] : lines) EXPECT_EQ(port_holder_text(h), line);
}

namespace {

// Every text this part of the program shows, in a fixed order.
QStringList all_texts() {
    QStringList out;
    for (auto r : all_core_reasons())
        if (const auto text = reason_message(r, ReasonContext::general); text && r != CoreReason::other)
            out << *text;
    for (auto context : {ReasonContext::connection, ReasonContext::files, ReasonContext::general})
        out << reason_fallback(context);
    out << *reason_message(CoreReason::peerRefused, ReasonContext::pairing)
        << *start_failure_advice(CoreReason::identityUnavailable, QStringLiteral("/x"));
    return out;
}

}  // namespace

TEST(ReasonMessages, CataloguesTranslateEveryText) {
    struct Case {
        const char *locale;
        QString heartbeat;
    };
    const Case cases[] = {
        {"zh_CN", QStringLiteral("对方没有响应（可能睡眠了或断网），回来后会自动重新连接。")},
        {"ja_JP", QStringLiteral("相手のデバイスが応答しません（スリープ中かオフラインの可能性があります）。"
                                 "戻ると自動的に再接続します。")},
    };
    const QStringList keys = all_texts();
    for (const auto &c : cases) {
        QTranslator *translator = i18n::install_catalog(QLocale(QString::fromLatin1(c.locale)));
        ASSERT_NE(translator, nullptr);
        EXPECT_EQ(reason_message(CoreReason::heartbeatTimeout, ReasonContext::connection), c.heartbeat);
        const QStringList translated = all_texts();
        ASSERT_EQ(translated.size(), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i)
            EXPECT_NE(translated[i], keys[i]) << c.locale << " lacks " << keys[i].toStdString();
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}
