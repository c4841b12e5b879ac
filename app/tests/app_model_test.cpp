// The application model on sim facilities and a fake core. Events are handed to the
// model directly, as the bridge would hand them over.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "log_lines.h"
#include "mavrole_test/eventually.h"
#include "model/reason_messages.h"
#include "model/sim_prompt_presenter.h"
#include "model/store_keys.h"
#include "model/stored_lists.h"
#include "model_test.h"
#include "platform/network_path/sim_network_path.h"
#include "platform/preferences/sim_preferences.h"
#include "platform/sleep_wake/sim_sleep_wake.h"

using namespace model;
using bridge::CoreBridge;

namespace {

const std::string fp_a(64, 'a');

struct Fixture : ModelTest {
    bool trusted = true;
    SimPromptPresenter presenter;

    void make() {
        model =
            std::make_unique<AppModel>(model_platform([this] { return trusted; }, QStringLiteral("test")));
        model->prompts().set_presenter(&presenter);
    }
    void seed(const char *key, const char *json) { defaults.values.insert(key, QString::fromUtf8(json)); }
    static std::string peer(const std::string &id, const std::string &name, const std::string &extra = "") {
        return R"({"id":")" + id + R"(","name":")" + name + R"(","address":"10.0.0.1","port":42421)" + extra +
               "}";
    }
    void up(const std::string &id, const std::string &name) {
        event(R"({"event":"peer_up","peer":)" + peer(id, name) + "}");
    }
    void connected(const std::string &id, const std::string &name) {
        event(R"({"event":"connected","peer":)" + peer(id, name) + "}");
    }
    // The stored known peers once the model has written them (it waits for a burst to end).
    QString stored_known(const std::function<bool(const QString &)> &ready) {
        for (int waited = 0; waited < 5000; waited += 20) {
            if (auto text = defaults.text(keys::knownPeers); text && ready(*text)) return *text;
            QTest::qWait(20);
        }
        return defaults.text(keys::knownPeers).value_or(QString());
    }
    std::vector<std::string> peer_names() const {
        std::vector<std::string> out;
        for (const auto &p : model->peers()) out.push_back(p.name);
        return out;
    }
};

// The lines the program logs about devices above the debug level.
bool device_lines(QtMsgType type, const char *category) {
    return QByteArray(category) == "mavrole.core" && type != QtDebugMsg;
}

}  // namespace

TEST_F(Fixture, StartUpLoadsStoredStateSkippingBadElementsAndKeepsOtherKeys) {
    seed(
        keys::trustedPeers,
        R"([{"peer_id":"x","fingerprint":"abc"},{"peer_id":"b","fingerprint":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},7,{"peer_id":"c"}])");
    seed(keys::placements,
         R"([{"peer_id":"p","offset":{"x":10,"y":0},"updated_ms":1},{"offset":{"x":1,"y":1},"updated_ms":2},
        {"peer_id":"p","offset":{"x":20,"y":0},"updated_ms":3},{"peer_id":"q","offset":{"x":1e12,"y":0},"updated_ms":4},
        {"peer_id":"r","updated_ms":5.5},{"peer_id":"s","offset":null,"updated_ms":6}])");
    seed(
        keys::knownPeers,
        R"([{"id":"k","name":"K","address":"a","port":1,"displays":[{"x":0,"y":0,"width":0,"height":10,"scale":1}]},
        {"id":"m","name":"M","address":"a","port":70000},{"id":"n","name":"N","address":"incoming","port":5}])");
    seed(keys::settings, R"({"sharing":false,"switchDelay":"slow"})");
    seed("other.key", "kept");
    const QVariantMap before = defaults.values;
    make();
    EXPECT_EQ(model->trustedPeers().size(), 1u);
    EXPECT_TRUE(model->trustedPeers().count("b"));
    ASSERT_EQ(model->placements().size(), 2u);
    EXPECT_EQ(model->placements().at("p").offset, (arrangement::Offset{20, 0}));
    EXPECT_FALSE(model->placements().at("s").offset);
    ASSERT_EQ(model->knownPeers().size(), 1u);
    EXPECT_TRUE(model->knownPeers().count("n"));
    EXPECT_FALSE(model->settings().sharing);
    EXPECT_DOUBLE_EQ(model->settings().switchDelay, 0.15);
    // Only the new device id was written; nothing stored was rewritten or removed.
    QVariantMap after = defaults.values;
    const QString id = after.take(keys::deviceID).toString();
    EXPECT_EQ(after, before);
    EXPECT_EQ(QUuid(id).toString(QUuid::WithoutBraces), id);
    EXPECT_EQ(id, id.toLower());
    EXPECT_GE(defaults.syncs, 1);
}

TEST_F(Fixture, DeviceIdIsKeptAsStored) {
    seed(keys::deviceID, "UPPER-Case-Id");
    make();
    EXPECT_EQ(Store(defaults).deviceID(), QStringLiteral("UPPER-Case-Id"));
    EXPECT_EQ(defaults.writes, 0);
}

TEST_F(Fixture, EqualWritesNotifyNobody) {
    make();
    QSignalSpy errors(model.get(), &AppModel::lastErrorChanged);
    model->setLastError(QStringLiteral("x"));
    model->setLastError(QStringLiteral("x"));
    EXPECT_EQ(errors.count(), 1);
    QSignalSpy settings(model.get(), &AppModel::settingsChanged);
    const int writes = defaults.writes;
    model->updateSettings(model->settings());
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(defaults.writes, writes);
    QSignalSpy lock(model.get(), &AppModel::pointerLockedChanged);
    model->togglePointerLock();
    model->togglePointerLock();
    EXPECT_EQ(lock.count(), 2);
    EXPECT_FALSE(model->pointerLocked());
}

TEST_F(Fixture, DiscoveryAndKnownPeers) {
    make();
    up("b", "Desk 10");
    up("a", "desk 2");
    up("c", "Desk 10");
    EXPECT_EQ(peer_names(), (std::vector<std::string>{"desk 2", "Desk 10", "Desk 10"}));
    EXPECT_EQ(std::prev(model->peers().end())->id, "c");  // equal names keep their order
    up("b", "Zed");                                       // replaces the old element
    EXPECT_EQ(peer_names(), (std::vector<std::string>{"desk 2", "Desk 10", "Zed"}));
    EXPECT_EQ(model->knownPeers().at("b").name, "Zed");
    EXPECT_TRUE(stored_known([](const QString &t) { return t.contains("Zed"); }).contains("Zed"));

    // Remembering an identical record writes nothing.
    const int writes = defaults.writes;
    QSignalSpy known(model.get(), &AppModel::knownPeersChanged);
    up("b", "Zed");
    QTest::qWait(AppModel::knownPeersWriteDelayMs + 200);
    EXPECT_EQ(defaults.writes, writes);
    EXPECT_EQ(known.count(), 0);

    event(R"({"event":"peer_down","peer_id":"b"})");
    EXPECT_EQ(peer_names(), (std::vector<std::string>{"desk 2", "Desk 10"}));
    EXPECT_TRUE(model->knownPeers().count("b"));

    // Displays of a device never seen are dropped; an empty list keeps the known ones.
    event(
        R"({"event":"peer_displays","peer_id":"zz","displays":[{"x":0,"y":0,"width":100,"height":100,"scale":1}]})");
    EXPECT_FALSE(model->knownPeers().count("zz"));
    event(
        R"({"event":"peer_displays","peer_id":"a","displays":[{"x":0,"y":0,"width":100,"height":100,"scale":2}]})");
    event(R"({"event":"peer_displays","peer_id":"a","displays":[]})");
    ASSERT_TRUE(model->knownPeers().at("a").displays);
    EXPECT_EQ(model->knownPeers().at("a").displays->size(), 1u);
}

TEST_F(Fixture, SessionsFollowConnectAndDisconnect) {
    make();
    event(R"({"event":"connecting","peer_id":"b"})");
    ASSERT_TRUE(model->sessions().count("b"));
    EXPECT_FALSE(model->sessions().at("b").connected);
    EXPECT_EQ(model->connectionState(),
              (bridge::ConnectionState{bridge::ConnectionState::Kind::connecting, "b", {}}));
    model->setLastError(QStringLiteral("old"));
    event(R"({"event":"connected","peer":)" + peer("b", "Bee", R"(,"platform":"linux")") + "}");
    EXPECT_TRUE(model->sessions().at("b").connected);
    EXPECT_FALSE(model->lastError());
    event(R"({"event":"connecting","peer_id":"b"})");  // stays connected
    EXPECT_TRUE(model->sessions().at("b").connected);
    event(R"({"event":"remote_control_started","peer_id":"b"})");
    connected("b", "Bee");
    EXPECT_TRUE(model->sessions().at("b").remote_control);

    // "incoming" shows the known address.
    event(R"({"event":"connected","peer":{"id":"b","name":"Bee","address":"incoming","port":42421}})");
    EXPECT_EQ(model->sessions().at("b").connected->address, "10.0.0.1");

    model->setLastError(QStringLiteral("kept"));
    event(
        R"({"event":"disconnected","peer_id":"b","reason":"closed by the local host","reason_code":"local_request"})");
    EXPECT_FALSE(model->sessions().count("b"));
    EXPECT_EQ(model->lastError(), QStringLiteral("kept"));
    connected("b", "Bee");
    event(R"({"event":"disconnected","peer_id":"b","reason":"no answer","reason_code":"heartbeat_timeout"})");
    EXPECT_EQ(model->lastError(), QStringLiteral("Bee: The other device stopped responding (it may be asleep "
                                                 "or offline). Mavrole reconnects when it is back."));
    EXPECT_EQ(model->connectionState().kind, bridge::ConnectionState::Kind::disconnected);
}

// What the program's log says at its default level of what happened with a device.
TEST_F(Fixture, TheLogNamesTheDeviceInPlainTextAndLeavesStrangersToTheDebugLevel) {
    static std::vector<std::pair<QtMsgType, QString>> lines;
    lines.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (QByteArray(context.category).startsWith("mavrole.") && type != QtDebugMsg)
                lines.emplace_back(type, text);
        });
    make();
    // The peer chose a name with a terminal escape and a right-to-left override.
    const std::string name = R"(Stu\u001b[2Jdio\u202e)";
    const QString shown = QString::fromUtf8("Stu\uFFFD[2Jdio (b)");
    up("b", name);        // a stranger found: not news
    up("s", "Stranger");  // nor one that goes again
    event(R"({"event":"peer_down","peer_id":"s"})");
    event(R"({"event":"pairing_requested","peer_id":"b","code":"042917"})");
    event(R"({"event":"paired","peer_id":"b","fingerprint":")" + fp_a + R"("})");
    connected("b", name);
    event(R"({"event":"remote_control_started","peer_id":"b"})");
    // A link that stays poor is reported every second; the log tells it once a minute.
    for (int second = 0; second < 3; ++second)
        event(R"({"event":"link_quality","peer_id":"b","rtt_ms":12.5,"sent_packets":200,"lost_packets":3,)"
              R"("input_batches":5,"input_late":2,"input_worst_ms":70,"stale_repeats":0,)"
              R"("round_trip_worst_ms":80,"paced":true})");
    // Why control and the session ended, in words: a normal return home, a closed
    // connection, a reason this program has no words of its own for.
    event(
        R"({"event":"remote_control_ended","peer_id":"b","reason":"remote reset","reason_code":"remote_reset"})");
    event(R"({"event":"disconnected","peer_id":"b","reason":"no answer","reason_code":"heartbeat_timeout"})");
    connected("b", name);
    event(R"({"event":"disconnected","peer_id":"b","reason":"peer closed the connection",)"
          R"("reason_code":"peer_closed"})");
    connected("b", name);
    event(R"({"event":"disconnected","peer_id":"b","reason":"connect failed: No route to host",)"
          R"("reason_code":"other"})");
    event(R"({"event":"peer_down","peer_id":"b"})");  // paired: news
    qInstallMessageHandler(previous);

    std::vector<QString> info;
    for (const auto &[type, text] : lines)
        if (type == QtInfoMsg) info.push_back(text);
    EXPECT_EQ(
        info,
        (std::vector<QString>{
            QStringLiteral("pairing with %1: the code is to be confirmed on both devices").arg(shown),
            QStringLiteral("paired with %1").arg(shown),
            QStringLiteral("connected to %1").arg(shown),
            QStringLiteral("%1 controls this computer").arg(shown),
            QStringLiteral("poor link to %1 for 1 s of the last minute: 3 of 200 packets lost, 2 of 5 input "
                           "batches late, round trip up to 80 ms")
                .arg(shown),
            QStringLiteral("%1 no longer controls this computer: its pointer left this computer").arg(shown),
            QStringLiteral("disconnected from %1: the other device stopped answering").arg(shown),
            QStringLiteral("connected to %1").arg(shown),
            QStringLiteral("disconnected from %1: the other device closed the connection").arg(shown),
            QStringLiteral("connected to %1").arg(shown),
            QStringLiteral("disconnected from %1: connect failed: No route to host").arg(shown),
            QStringLiteral("%1 is no longer announced").arg(shown),
        }));
}

TEST_F(Fixture, CoreStateEvents) {
    make();
    event(R"({"event":"started","device_id":"x"})");
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::running);
    event(R"({"event":"error","message":"boom","reason_code":"discovery_unavailable"})");
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::running);
    EXPECT_EQ(model->lastError(),
              QStringLiteral(
                  "Could not open the device discovery port (UDP 42420); another program may be using it."));
    model->startCore();  // back to starting; sessions and peers emptied with notice
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::starting);
    EXPECT_FALSE(model->lastError());
    event(R"({"event":"error","message":"strange"})");
    EXPECT_EQ(
        model->coreState(),
        (bridge::CoreRunState{bridge::CoreRunState::Kind::failed,
                              QStringLiteral("An unexpected error occurred. See the log for details.")}));
    connected("b", "Bee");
    event(R"({"event":"stopped"})");
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::failed);
    EXPECT_TRUE(model->sessions().empty());
}

// A refusal that ends this computer's pairing (the other device was busy with another) is
// told as that, when the pairing ends and when the session does; a refusal at any other
// time keeps the text about a device that removed this computer.
TEST_F(Fixture, RefusalWhilePairingIsNotToldAsARemoval) {
    make();
    const QString busy = QStringLiteral("The other device did not take the pairing request: it may be "
                                        "pairing with another device, or it turns requests away for now. "
                                        "Ask its user to click “Connect” in this computer's row there.");
    const std::string refused = R"(,"reason":"refused by the other device","reason_code":"peer_refused"})";
    event(R"({"event":"connecting","peer_id":"b"})");
    event(R"({"event":"pairing_ended","peer_id":"b")" + refused);
    EXPECT_EQ(model->lastError(), QStringLiteral("Pairing not completed: ") + busy);
    event(R"({"event":"disconnected","peer_id":"b")" + refused);
    EXPECT_EQ(model->lastError(), QStringLiteral("b: ") + busy);

    event(R"({"event":"connecting","peer_id":"b"})");
    event(R"({"event":"disconnected","peer_id":"b")" + refused);
    EXPECT_EQ(
        model->lastError(),
        QStringLiteral("b: The other device refused the connection: it may have removed this computer, or "
                       "it only allows paired devices. Click “Connect” to pair again."));
}

// A device that expected another computer here (it trusts one that stood at this address)
// dials this one and closes once it sees who answered; the core had begun to pair, and no
// question came. Nothing of it speaks of a pairing, in the log or the window: a stranger is
// no news, a device known here is told as what happened.
TEST_F(Fixture, AConnectionThatEndsBeforeAnyPairingQuestionIsNoPairing) {
    make();
    connected("d", "Dee");  // connected once, while this computer let unpaired devices in
    event(R"({"event":"disconnected","peer_id":"d","reason":"peer closed the connection",)"
          R"("reason_code":"peer_closed"})");
    up("s", "Stranger");
    LogLines log(device_lines);
    const std::pair<const char *, const char *> ends[] = {
        {"s", R"("reason":"peer closed the connection","reason_code":"peer_closed"})"},
        {"d", R"("reason":"heartbeat timeout","reason_code":"heartbeat_timeout"})"},
    };
    for (const auto &[id, why] : ends) {
        event(std::string(R"({"event":"pairing_requests"})"));
        event(std::string(R"({"event":"pairing_ended","peer_id":")") + id + "\"," + why);
        event(std::string(R"({"event":"disconnected","peer_id":")") + id + "\"," + why);
    }
    EXPECT_FALSE(model->lastError());
    EXPECT_EQ(log.lines(),
              QStringList{"a connection with Dee (d), a device this computer is not paired with, "
                          "ended: the other device stopped answering"});
}

// A start that fails on the identity file says which file and what to do about it.
TEST_F(Fixture, StartFailureOnTheIdentityNamesTheFile) {
    make();
    event(R"({"event":"error","reason_code":"identity_unavailable","message":"identity failed: cannot read )"
          R"(identity file /x/identity.pem (Permission denied); it is kept, not replaced"})");
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::failed);
    EXPECT_EQ(model->coreState().failure,
              QStringLiteral("Could not read or create this computer's identity certificate."));
    EXPECT_EQ(model->coreState().advice,
              start_failure_advice(bridge::CoreReason::identityUnavailable, CoreBridge::identity_path()));
    model->startCore();
    event(R"({"event":"error","reason_code":"control_port_unavailable","message":"control port failed: x"})");
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::failed);
    EXPECT_FALSE(model->coreState().advice);
}

// A start that fails on the connection port says who holds it instead of blaming another
// copy of Mavrole; the answer, read off the main thread, is dropped once the user retried.
TEST_F(Fixture, StartFailureOnTheConnectionPortSaysWhoHoldsIt) {
    std::promise<void> go;
    std::shared_future<void> answer = go.get_future().share();
    std::atomic<int> asked{0};
    Platform facilities = model_platform([] { return true; }, QStringLiteral("test"));
    facilities.udp_port_holder = [answer, &asked](std::uint16_t port) {
        ++asked;
        answer.wait();
        platform::PortHolder holder;
        holder.kind =
            port == 42421 ? platform::PortHolder::Kind::other_user : platform::PortHolder::Kind::unknown;
        holder.uid = 1001;
        holder.user = "alice";
        return holder;
    };
    model = std::make_unique<AppModel>(std::move(facilities));
    const char *failed = R"({"event":"error","reason_code":"control_port_unavailable",)"
                         R"("message":"control port failed: bind: Address already in use"})";
    event(failed);
    const QString message =
        QStringLiteral("Could not open the connection port (UDP 42421): another program is using it.");
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::failed);
    EXPECT_EQ(model->coreState().failure, message);
    EXPECT_EQ(model->lastError(), message);
    EXPECT_EQ(model->coreState().advice, QStringLiteral("Looking for the program that holds the port…"));
    // Retried before the answer came: the new start's state stays as it is.
    ASSERT_TRUE(mavrole_test::eventually([&] { return asked.load() == 1; }));
    model->startCore();
    go.set_value();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::starting);
    EXPECT_FALSE(model->coreState().advice);
    // This start fails too: its failure names the user whose program holds the port.
    event(failed);
    const QString alice = QStringLiteral(
        "A program of the user “alice” holds it. Mavrole starts by itself once it is free; ask them or an "
        "administrator to end it.");
    EXPECT_TRUE(mavrole_test::eventually([&] {
        QCoreApplication::processEvents();
        return model->coreState().advice == alice;
    })) << model->coreState().advice.value_or(QString()).toStdString();
    EXPECT_EQ(model->coreState().failure, message);
}

// The port stays watched while another program holds it: whoever holds it now is told
// (once per holder, however often a start fails again), and once nothing holds it the core
// starts again by itself; running, the model no longer names a holder.
TEST_F(Fixture, APortHeldByAnotherProgramIsWatchedAndTakenOnceFree) {
    using Kind = platform::PortHolder::Kind;
    struct Probe {
        std::mutex mutex;
        platform::PortHolder holder{Kind::other_user, 1001, "alice", {}, {}};
        int looks = 0;
    };
    auto probe = std::make_shared<Probe>();
    const auto set = [probe](platform::PortHolder holder) {
        std::lock_guard lock(probe->mutex);
        probe->holder = std::move(holder);
    };
    const auto looks = [probe] {
        std::lock_guard lock(probe->mutex);
        return probe->looks;
    };
    Platform facilities = model_platform([] { return true; }, QStringLiteral("test"));
    facilities.port_look_interval = std::chrono::milliseconds(20);
    facilities.udp_port_holder = [probe](std::uint16_t) {
        std::lock_guard lock(probe->mutex);
        ++probe->looks;
        return probe->holder;
    };
    model = std::make_unique<AppModel>(std::move(facilities));
    QSignalSpy told(model.get(), &AppModel::portHolderChanged);
    const char *failed = R"({"event":"error","reason_code":"control_port_unavailable",)"
                         R"("message":"control port failed: bind: Address already in use"})";
    const auto held_by = [&](const char *user) {
        return mavrole_test::eventually([&] {
            QCoreApplication::processEvents();
            return model->portHolder() && model->portHolder()->user == user;
        });
    };
    event(failed);
    ASSERT_TRUE(held_by("alice"));
    // The watch looks again; the same holder is no news.
    const int first = looks();
    ASSERT_TRUE(mavrole_test::eventually([&] {
        QCoreApplication::processEvents();
        return looks() > first;
    }));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(count("create"), 1);
    // Another user's program holds it now: told as the present holder.
    set({Kind::other_user, 1002, "dave", {}, {}});
    ASSERT_TRUE(held_by("dave"));
    EXPECT_EQ(told.count(), 2);
    EXPECT_TRUE(model->coreState().advice->contains(QStringLiteral("“dave”")));

    // Free: the core starts again with no retry; a start that loses the port again to the
    // same program tells nothing new.
    set({Kind::nobody, 0, {}, {}, {}});
    ASSERT_TRUE(mavrole_test::eventually([&] {
        QCoreApplication::processEvents();
        return count("create") == 2;
    }));
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::starting);
    set({Kind::other_user, 1002, "dave", {}, {}});
    event(failed);
    ASSERT_TRUE(held_by("dave"));
    EXPECT_EQ(told.count(), 2);
    set({Kind::nobody, 0, {}, {}, {}});
    ASSERT_TRUE(mavrole_test::eventually([&] {
        QCoreApplication::processEvents();
        return count("create") == 3;
    }));
    event(R"({"event":"started"})");
    EXPECT_FALSE(model->portHolder());
    EXPECT_EQ(told.count(), 3);
    // Running, the port is no longer looked at.
    const int running = looks();
    QTest::qWait(200);
    EXPECT_EQ(looks(), running);
}

TEST_F(Fixture, PeerActivityAndLockRequestsReachTheServicesOnly) {
    make();
    QSignalSpy active(model.get(), &AppModel::peerActive);
    QSignalSpy lock(model.get(), &AppModel::lockRequested);
    fake_core::reset();
    event(R"({"event":"peer_active","peer_id":"b"})");
    event(R"({"event":"lock_requested","peer_id":"b"})");
    event(R"({"event":"lock_requested"})");
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(lock.count(), 2);
    EXPECT_TRUE(fake_core::calls().empty());
    model->shutdown();
    event(R"({"event":"peer_active","peer_id":"b"})");
    EXPECT_EQ(active.count(), 1);
}

TEST_F(Fixture, PairingAndPlacementsAreStored) {
    make();
    event(R"({"event":"paired","peer_id":"b","fingerprint":")" + fp_a + R"("})");
    EXPECT_EQ(model->trustedPeers().at("b").fingerprint, fp_a);
    EXPECT_EQ(Store(defaults).loadTrustedPeers().size(), 1u);
    event(R"({"event":"unpaired","peer_id":"nobody"})");
    EXPECT_EQ(Store(defaults).loadTrustedPeers().size(), 1u);
    event(R"({"event":"unpaired","peer_id":"b"})");
    EXPECT_TRUE(Store(defaults).loadTrustedPeers().empty());
    EXPECT_EQ(*defaults.text(keys::trustedPeers), QStringLiteral("[]"));

    // Both devices have the code before either user can decline it.
    event(R"({"event":"pairing_requested","peer_id":"b","code":"042917"})");
    event(
        R"({"event":"pairing_ended","peer_id":"b","reason":"declined","reason_code":"pairing_declined_by_peer"})");
    EXPECT_EQ(model->lastError(),
              QStringLiteral("Pairing not completed: The other device declined pairing."));

    event(R"({"event":"placement_changed","peer_id":"b","offset":{"x":1920,"y":0}})");  // no updated_ms
    EXPECT_TRUE(model->placements().empty());
    event(R"({"event":"placement_changed","peer_id":"b","offset":{"x":1920,"y":0},"updated_ms":5})");
    EXPECT_EQ(model->placement("b"), bridge::PeerPlacement::right);
    event(R"({"event":"placement_changed","peer_id":"c","offset":{"x":5000,"y":0},"updated_ms":6})");
    EXPECT_EQ(model->placement("c"), bridge::PeerPlacement::chained);
    event(R"({"event":"placement_changed","peer_id":"b","updated_ms":7})");
    EXPECT_EQ(model->placement("b"), bridge::PeerPlacement::disabled);
    auto stored = Store(defaults).loadPlacements();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_FALSE(stored.at("b").offset);
    EXPECT_EQ(stored.at("c").updated_ms, 6u);
}

// A start that made the identity anew while devices are paired: those devices know only the
// old one. That is said once; a refusal by one of them is told as that, never as an unpair by
// its user, in its row, the log and the answer to "Connect", also after a restart, until it
// pairs again or this user unpairs it.
TEST_F(Fixture, DevicesThatKnowOnlyTheOldIdentityAreToldAsSuch) {
    LogLines log(device_lines);
    const QString notice = QStringLiteral("This computer's identity is new: the devices paired with it no "
                                          "longer recognise it. Unpair this computer on each of them, then "
                                          "pair again.");
    const QString answer = QStringLiteral("This computer's identity is new, so the other device no longer "
                                          "recognises it. Unpair this computer there, then click “Connect” "
                                          "to pair again.");
    const std::string refused = R"(,"reason":"refused by the other device","reason_code":"peer_refused"})";
    make();
    event(R"({"event":"started","device_id":"x","identity_created":true})");
    EXPECT_FALSE(model->lastError());  // nothing was paired: nothing is lost
    for (const char *id : {"b", "c"})
        event(std::string(R"({"event":"paired","peer_id":")") + id + R"(","fingerprint":")" + fp_a + R"("})");
    event(R"({"event":"started","device_id":"x","identity_created":false})");
    EXPECT_FALSE(model->lastError());
    EXPECT_TRUE(model->oldIdentityPeers().empty());
    event(R"({"event":"started","device_id":"x","identity_created":true})");
    EXPECT_EQ(model->lastError(), notice);
    model->setLastError(std::nullopt);

    // b refuses this computer, c is unpaired here; a refusal by a device that knows this
    // identity keeps the usual words.
    event(R"({"event":"unpaired","peer_id":"b","by_peer":true})");
    event(R"({"event":"disconnected","peer_id":"b","reason":"unpaired","reason_code":"unpaired"})");
    EXPECT_EQ(model->lastError(), QStringLiteral("b: ") + answer);
    event(R"({"event":"unpaired","peer_id":"c","by_peer":false})");
    EXPECT_EQ(model->oldIdentityPeers(), std::set<std::string>{"b"});
    event(R"({"event":"connecting","peer_id":"e"})");
    event(R"({"event":"disconnected","peer_id":"e")" + refused);
    EXPECT_TRUE(model->lastError().value_or(QString()).startsWith(
        QStringLiteral("e: The other device refused the connection")));

    // Started again, "Connect" asks b to pair, which it refuses: the answer says why.
    model.reset();
    make();
    EXPECT_EQ(model->oldIdentityPeers(), std::set<std::string>{"b"});
    bridge::Peer b;
    b.id = "b";
    model->connectToPeer(b);
    event(R"({"event":"pairing_ended","peer_id":"b")" + refused);
    EXPECT_EQ(model->lastError(), QStringLiteral("Pairing not completed: ") + answer);
    event(R"({"event":"disconnected","peer_id":"b")" + refused);
    EXPECT_EQ(model->lastError(), QStringLiteral("b: ") + answer);
    // Paired again, b knows this identity: nothing of it is kept.
    event(R"({"event":"paired","peer_id":"b","fingerprint":")" + fp_a + R"("})");
    EXPECT_TRUE(model->oldIdentityPeers().empty());
    EXPECT_FALSE(defaults.values.contains(keys::oldIdentityPeers));
    EXPECT_EQ(log.lines(),
              (QStringList{
                  "paired with b",
                  "paired with c",
                  "this computer's identity is new: the devices paired with it no longer recognise it",
                  "b no longer recognises this computer, whose identity is new: unpair this computer "
                  "there and pair again",
                  "disconnected from b: the devices are no longer paired",
                  "no longer paired with c",
                  "disconnected from e: the other device refused the connection",
                  "pairing with b ended: it no longer recognises this computer, whose identity is new",
                  "disconnected from b: it no longer recognises this computer, whose identity is new",
                  "paired with b",
              }));
}

// The core's errors are logged in its words, made plain, each device id in them named as the
// other lines name devices; never as the event's text.
TEST_F(Fixture, TheCoresErrorsAreLoggedNamingTheDevice) {
    LogLines log(device_lines);
    make();
    const std::string known = "0b5c1a9e-3f4d-4e2a-9c1b-7d8e9f0a1b2c",
                      unknown = "9f3e2d1c-0b1a-4c9d-8e7f-6a5b4c3d2e1f";
    up(known, "Bee");
    event(
        R"({"event":"error","message":")" + known +
        R"( presented a different certificate than when it was paired; refused","reason_code":"identity_changed"})");
    event(R"({"event":"error","message":"a connection claiming to be )" + unknown +
          R"( came from another device\u001b[2J","reason_code":"identity_conflict"})");
    event(R"({"event":"error"})");
    EXPECT_EQ(log.lines(), (QStringList{
                               QString::fromStdString("Bee (" + known +
                                                      ") presented a different certificate than when it was "
                                                      "paired; refused"),
                               QString::fromStdString("a connection claiming to be " + unknown +
                                                      " came from another device\uFFFD[2J"),
                               "the core reported an error",
                           }));
}

TEST_F(Fixture, PairingIsAskedAndWithdrawnAsTheCoreReports) {
    make();
    connected("b", "Bee");
    fake_core::reset();
    event(R"({"event":"pairing_requested","peer_id":"b","code":"042917"})");  // no name: the session's
    event(R"({"event":"pairing_requested","peer_id":"c","name":"Cee","code":"1234567"})");
    event(R"({"event":"pairing_requested","peer_id":"d"})");  // no code: nothing to confirm
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->id, QStringLiteral("pair-b"));
    EXPECT_EQ(presenter.open->title, QStringLiteral("Pair with \u2068Bee\u2069"));
    EXPECT_TRUE(presenter.open->message.contains(QStringLiteral("\n\n042 917\n\n")));
    EXPECT_EQ(model->prompts().waiting(), std::vector<QString>{QStringLiteral("pair-c")});
    using Pairing = AppModel::Pairing;
    // Asked: b's question open, c's waiting (d asks nothing).
    EXPECT_EQ(model->pairings(),
              (std::map<std::string, Pairing>{{"b", Pairing::asked}, {"c", Pairing::asked}}));
    presenter.press(true);
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->title, QStringLiteral("Pair with \u2068Cee\u2069"));
    EXPECT_TRUE(presenter.open->message.contains(QStringLiteral("1234567")));
    presenter.press(false);
    EXPECT_EQ(texts("accept_pairing"), std::vector<std::string>{"b"});
    EXPECT_EQ(texts("reject_pairing"), std::vector<std::string>{"c"});
    // b waits for its peer's user; c is over.
    EXPECT_EQ(model->pairings(), (std::map<std::string, Pairing>{{"b", Pairing::confirmed}}));

    // What the core reports about a peer takes its question down, unanswered.
    fake_core::reset();
    for (const std::string &ends :
         {R"({"event":"paired","peer_id":"b","fingerprint":")" + fp_a + R"("})",
          std::string(R"({"event":"pairing_ended","peer_id":"b","reason_code":"pairing_timed_out"})"),
          std::string(R"({"event":"disconnected","peer_id":"b","reason_code":"local_request"})")}) {
        event(R"({"event":"pairing_requested","peer_id":"b","code":"111111"})");
        ASSERT_TRUE(presenter.open) << ends;
        event(ends);
        EXPECT_FALSE(presenter.open) << ends;
        EXPECT_TRUE(model->pairings().empty()) << ends;
        // Also once this user confirmed.
        event(R"({"event":"pairing_requested","peer_id":"b","code":"111111"})");
        presenter.press(true);
        EXPECT_EQ(model->pairings().at("b"), Pairing::confirmed) << ends;
        event(ends);
        EXPECT_TRUE(model->pairings().empty()) << ends;
    }
    // The core stopping or starting again takes every question down.
    fake_core::reset();
    event(R"({"event":"pairing_requested","peer_id":"b","code":"111111"})");
    event(R"({"event":"pairing_requested","peer_id":"e","code":"222222"})");  // c was just declined
    event(R"({"event":"stopped"})");
    EXPECT_FALSE(presenter.open);
    EXPECT_TRUE(model->prompts().waiting().empty());
    EXPECT_TRUE(model->pairings().empty());
    event(R"({"event":"pairing_requested","peer_id":"b","code":"111111"})");
    model->startCore();
    EXPECT_FALSE(presenter.open);
    EXPECT_TRUE(model->pairings().empty());
    EXPECT_TRUE(texts("accept_pairing").empty());
    EXPECT_TRUE(texts("reject_pairing").empty());
}

TEST_F(Fixture, DerivedValues) {
    displays.list = {{0, 0, 1440, 900, 1}};
    make();
    // A session with a peer nobody knows is drawn under its id's first 8 characters.
    event(R"({"event":"connecting","peer_id":"0123456789abcdef"})");
    event(R"({"event":"placement_changed","peer_id":"p","offset":{"x":1440,"y":0},"updated_ms":1})");
    event(R"({"event":"placement_changed","peer_id":"u","updated_ms":1})");
    auto devices = model->arrangedDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "01234567");
    EXPECT_FALSE(devices[0].platform);
    EXPECT_EQ(devices[1].id, "p");
    EXPECT_EQ(devices[1].displays, (std::vector<arrangement::Display>{{0, 0, 1440, 900, 1}}));
    EXPECT_EQ(devices[1].state, arrangement::ArrangedDevice::State::offline);

    // A trusted peer nobody has seen is not listed.
    event(R"({"event":"paired","peer_id":"t","fingerprint":")" + fp_a + R"("})");
    up("x", "Beta");
    up("y", "alpha");
    std::vector<std::string> ids;
    for (const auto &p : model->visiblePeers()) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"y", "x"}));

    connected("z", "Zed");
    connected("b", "Bee");
    EXPECT_EQ(
        model->connectionState(),
        (bridge::ConnectionState{bridge::ConnectionState::Kind::connected, {}, model->knownPeers().at("b")}));
    EXPECT_EQ(model->status(" 10.0.0.1").status, bridge::ManualAddressStatus::Status::searching);
}

TEST_F(Fixture, Commands) {
    make();
    // Manual addresses: trimmed, refused twice, removed with their duplicates only.
    EXPECT_FALSE(model->addManualAddress(QStringLiteral("  10.0.0.9 ")));
    EXPECT_EQ(model->settings().manualAddresses, (std::vector<std::string>{"10.0.0.9"}));
    EXPECT_TRUE(model->addManualAddress(QStringLiteral("10.0.0.9")));
    EXPECT_TRUE(defaults.text(keys::settings)->contains("10.0.0.9"));
    model->removeManualAddress("10.0.0.9");
    EXPECT_TRUE(model->settings().manualAddresses.empty());

    // Per-peer input: the default removes the entry; nothing saved when nothing changed.
    model->setInput({2, 1, false}, "b");
    EXPECT_EQ(model->settings().peerInput.at("b").pointerSpeed, 2);
    model->setInput({}, "b");
    EXPECT_TRUE(model->settings().peerInput.empty());
    const int writes = defaults.writes;
    model->setInput({}, "b");
    EXPECT_EQ(defaults.writes, writes);

    // Launch at login.
    model->setLaunchAtLogin(true);
    EXPECT_EQ(model->loginStatus(), platform::LoginStatus::enabled);
    login.failure = QStringLiteral("read-only");
    model->setLaunchAtLogin(false);
    EXPECT_EQ(model->lastError(), QStringLiteral("Could not change launch at login: read-only"));
    EXPECT_EQ(model->loginStatus(), platform::LoginStatus::enabled);

    // Language choices go into the preferences the program reads at start.
    AppSettings s = model->settings();
    s.language = AppLanguage::japanese;
    model->updateSettings(s);
    EXPECT_EQ(defaults.values.value(keys::languages).toStringList(), QStringList{"ja"});
    s.language = AppLanguage::system;
    model->updateSettings(s);
    EXPECT_FALSE(defaults.values.contains(keys::languages));
}

TEST_F(Fixture, ConnectRefusedLeavesNoSession) {
    make();
    connected("b", "Bee");
    bridge::Peer p;
    p.id = "b";
    model->connectToPeer(p);  // accepted: the connected session stays
    EXPECT_TRUE(model->sessions().at("b").connected);
    fake_core::state().answer = false;
    model->connectToPeer(p);
    EXPECT_TRUE(model->sessions().empty());
    EXPECT_EQ(model->lastError(),
              QStringLiteral("The connection request could not be handed to the core. Try again later."));
    fake_core::state().answer = true;
    model->setLastError(std::nullopt);
    model->shutdown();
    model->connectToPeer(p);  // no core at all
    EXPECT_TRUE(model->sessions().empty());
    EXPECT_TRUE(model->lastError());
}

// Another device answered the user's dial of a device (a stranger claiming its id): the row
// says where until the device is announced anew, dialled again or connected, whatever else
// that dial met.
TEST_F(Fixture, WhereAnotherDeviceAnsweredIsKeptUntilTheDeviceIsHeardOrDialledAgain) {
    make();
    bridge::Peer b;
    b.id = "b";
    b.name = "Bee";
    const std::string answered =
        R"({"event":"disconnected","peer_id":"b","reason":"another device answered",)"
        R"("reason_code":"wrong_device","address":"10.0.0.9"})";
    model->connectToPeer(b);
    event(answered);
    EXPECT_EQ(model->answeredElsewhere("b"), "10.0.0.9");
    EXPECT_FALSE(model->lastError());  // the row says it
    event(
        R"({"event":"disconnected","peer_id":"b","reason":"connect failed: timed out","reason_code":"other"})");
    EXPECT_EQ(model->answeredElsewhere("b"), "10.0.0.9");
    model->connectToPeer(b);
    EXPECT_FALSE(model->answeredElsewhere("b"));
    event(answered);
    event(R"({"event":"connecting","peer_id":"b"})");
    EXPECT_FALSE(model->answeredElsewhere("b"));
    event(answered);
    connected("b", "Bee");
    EXPECT_FALSE(model->answeredElsewhere("b"));
    // Heard anew after it went away, maybe the device itself at that address.
    event(answered);
    event(R"({"event":"peer_down","peer_id":"b"})");
    EXPECT_EQ(model->answeredElsewhere("b"), "10.0.0.9");
    event(R"({"event":"peer_up","peer":{"id":"b","name":"Bee","address":"10.0.0.9","port":42421}})");
    EXPECT_FALSE(model->answeredElsewhere("b"));
    // Without the address there is nothing to say where: the notice says it.
    event(
        R"({"event":"disconnected","peer_id":"b","reason":"another device answered","reason_code":"wrong_device"})");
    EXPECT_FALSE(model->answeredElsewhere("b"));
    EXPECT_EQ(model->lastError(), QStringLiteral("Bee: A different device answered at this address."));
}

// An unpair is kept across starts, whichever device ended the pairing: the device goes to
// the core as unpaired at every start until the user connects to it or it pairs again. The
// other device's unpair is told in the device's row, not as an error.
TEST_F(Fixture, AnUnpairIsKeptUntilTheUserConnectsOrItPairsAgain) {
    seed(keys::trustedPeers, (R"([{"peer_id":"b","fingerprint":")" + fp_a +
                              R"("},{"peer_id":"c","fingerprint":")" + fp_a + R"("}])")
                                 .c_str());
    make();
    connected("c", "Sea");
    event(R"({"event":"unpaired","peer_id":"b","by_peer":false})");
    event(R"({"event":"unpaired","peer_id":"c","by_peer":true})");
    event(R"({"event":"unpaired","peer_id":"never-paired","by_peer":true})");
    event(R"({"event":"disconnected","peer_id":"c","reason":"unpaired","reason_code":"unpaired"})");
    EXPECT_FALSE(model->lastError());
    EXPECT_TRUE(model->trustedPeers().empty());
    EXPECT_FALSE(model->unpairedThere("b"));
    EXPECT_TRUE(model->unpairedThere("c"));
    const auto stored = Store(defaults).loadUnpairedPeers();
    EXPECT_EQ(stored, (std::map<std::string, UnpairedPeer>{{"b", {"b", false}}, {"c", {"c", true}}}));

    model.reset();
    make();
    auto config = nlohmann::json::parse(fake_core::state().last_config.value());
    EXPECT_EQ(config["unpaired_peers"], nlohmann::json({"b", "c"}));
    EXPECT_TRUE(model->unpairedThere("c"));
    bridge::Peer c;
    c.id = "c";
    c.name = "Sea";
    model->connectToPeer(c);
    event(R"({"event":"paired","peer_id":"b","fingerprint":")" + fp_a + R"("})");
    EXPECT_TRUE(model->unpairedPeers().empty());
    EXPECT_TRUE(Store(defaults).loadUnpairedPeers().empty());
}

// The notice that the pairing with a device ended goes once a pairing with that device
// begins: its question is asked (open or waiting its turn) or the user connects to it. A
// question declined without asking, another device's question or another text leave
// what is shown.
TEST_F(Fixture, AnUnpairNoticeGoesOnceAPairingWithThatDeviceBegins) {
    seed(keys::trustedPeers, (R"([{"peer_id":"b","fingerprint":")" + fp_a + R"("}])").c_str());
    make();
    const auto unpaired_here = [&] {
        connected("b", "Bee");
        event(R"({"event":"unpaired","peer_id":"b","by_peer":false})");
        event(R"({"event":"disconnected","peer_id":"b","reason":"unpaired","reason_code":"unpaired"})");
        return model->lastError().value_or(QString());
    };
    const QString notice = unpaired_here();
    EXPECT_TRUE(notice.endsWith(QStringLiteral("The devices are no longer paired."))) << notice.toStdString();

    event(R"({"event":"pairing_requested","peer_id":"c","name":"Cee","code":"111111"})");
    EXPECT_EQ(model->lastError(), notice);
    event(R"({"event":"pairing_requested","peer_id":"b","code":"222222"})");  // waits behind c's
    EXPECT_EQ(model->prompts().waiting(), std::vector<QString>{QStringLiteral("pair-b")});
    EXPECT_FALSE(model->lastError());
    presenter.press(false);
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->id, QStringLiteral("pair-b"));
    presenter.press(false);

    // Just declined, b's next question is answered without a window: the notice stays.
    EXPECT_EQ(unpaired_here(), notice);
    event(R"({"event":"pairing_requested","peer_id":"b","code":"333333"})");
    EXPECT_FALSE(presenter.open);
    EXPECT_EQ(model->lastError(), notice);
    bridge::Peer b;
    b.id = "b";
    b.name = "Bee";
    model->connectToPeer(b);
    EXPECT_FALSE(model->lastError());

    // Another text in its place is not b's to withdraw.
    EXPECT_EQ(unpaired_here(), notice);
    model->setLastError(QStringLiteral("Something else"));
    event(R"({"event":"pairing_requested","peer_id":"b","code":"444444"})");
    EXPECT_TRUE(presenter.open);
    EXPECT_EQ(model->lastError(), QStringLiteral("Something else"));
}

// The core says when pairing requests are turned away: a device while a pairing is under
// way, or any after the user declined one. The notice shows until the user closes it, and
// again when what it says changes; a request that only holds the place is no news.
TEST_F(Fixture, TurnedAwayPairingRequestsAreNoticedUntilClosed) {
    make();
    EXPECT_FALSE(model->pairingRequests().noticed());
    event(R"({"event":"pairing_requests","paused":false,"busy":true})");
    EXPECT_FALSE(model->pairingRequests().noticed());
    event(
        R"({"event":"pairing_requests","paused":false,"busy":true,"turned_away":{"peer_id":"c","name":"Sea"}})");
    EXPECT_TRUE(model->pairingRequests().noticed());
    EXPECT_EQ(model->pairingRequests().turned_away, (bridge::TurnedAway{"c", "Sea"}));
    model->dismissPairingRequests();
    EXPECT_FALSE(model->pairingRequests().noticed());
    event(R"({"event":"pairing_requests","paused":true,"busy":false,"resumes_in_ms":30000})");
    EXPECT_TRUE(model->pairingRequests().noticed());
    EXPECT_TRUE(model->pairingRequests().paused);
    const auto resumes = model->pairingRequests().resumes;
    ASSERT_TRUE(resumes);
    // Told again while it lasts, the pause keeps its end.
    event(
        R"({"event":"pairing_requests","paused":true,"busy":false,"resumes_in_ms":1,"turned_away":{"peer_id":"d","name":"D"}})");
    EXPECT_EQ(model->pairingRequests().resumes, resumes);
    event(R"({"event":"pairing_requests","paused":false,"busy":false})");
    EXPECT_FALSE(model->pairingRequests().noticed());
    EXPECT_FALSE(model->pairingRequests().resumes);
    event(R"({"event":"pairing_requests","paused":true,"busy":false})");
    event(R"({"event":"stopped"})");
    EXPECT_FALSE(model->pairingRequests().noticed());
}

TEST_F(Fixture, CoreGetsTheStoredStateAtStart) {
    seed(keys::settings,
         R"({"pairedOnly":false,"manualAddresses":["10.0.0.7"],"modifierMap":{"super":"shift"}})");
    seed(keys::trustedPeers,
         (R"([{"peer_id":"t","fingerprint":")" + fp_a + R"("},{"peer_id":"bad","fingerprint":"zz"}])")
             .c_str());
    seed(
        keys::placements,
        R"([{"peer_id":"t","offset":{"x":1920,"y":0},"updated_ms":1},{"peer_id":"u","offset":{"x":1,"y":0},"updated_ms":2},
        {"peer_id":"far","offset":{"x":1e300,"y":0},"updated_ms":3}])");
    seed(keys::deviceID, "me");
    make();
    auto config = nlohmann::json::parse(fake_core::state().last_config.value());
    EXPECT_EQ(config["device_id"], "me");
    EXPECT_EQ(config["device_name"], "test");
    EXPECT_EQ(config["platform"], "linux");
    EXPECT_EQ(config["require_pairing"], false);
    EXPECT_EQ(config["manual_addresses"], nlohmann::json({"10.0.0.7"}));
    EXPECT_EQ(config["modifier_map"]["super"], "shift");
    EXPECT_EQ(config["trusted_peers"],
              nlohmann::json::parse(R"([{"peer_id":"t","fingerprint":")" + fp_a + R"("}])"));
    EXPECT_EQ(config["placements"].size(), 2u);
    EXPECT_EQ(config["displays"],
              nlohmann::json::parse(R"([{"x":0.0,"y":0.0,"width":1920.0,"height":1080.0,"scale":1.0}])"));
    // The placement of a peer neither trusted nor known is cleared in the core, kept here.
    EXPECT_EQ(texts("set_placement"), (std::vector<std::string>{"u|<null>"}));
    EXPECT_TRUE(model->placements().at("u").offset);
    // Input trust is granted here: remote control is allowed at start and on the permission check.
    EXPECT_EQ(count("set_remote_control_allowed"), 2);
}

TEST_F(Fixture, SeededPlacementOfAPeerNotYetKnownReachesTheCoreOnceThePeerIsHeard) {
    // A first run from a seeded file: the peer is neither known nor trusted yet.
    seed(keys::placements, R"([{"peer_id":"u","offset":{"x":1920,"y":0},"updated_ms":1}])");
    make();
    EXPECT_EQ(texts("set_placement"), (std::vector<std::string>{"u|<null>"}));
    // The core answers the clearing with a newer record without offset: it changes nothing here.
    event(R"({"event":"placement_changed","peer_id":"u","updated_ms":5000,"source":"local"})");
    EXPECT_EQ(model->placements().at("u").offset, (arrangement::Offset{1920, 0}));
    EXPECT_TRUE(defaults.values.value(keys::placements).toString().contains("1920"));

    // Heard of: the placement goes back to the core, once.
    up("u", "U");
    up("u", "U");
    const auto placed = texts("set_placement");
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(placed[1].substr(2)), nlohmann::json::parse(R"({"x":1920.0,"y":0.0})"));
    // From then on the core's records are the model's, an unplacing one too.
    event(R"({"event":"placement_changed","peer_id":"u","offset":{"x":1920,"y":0},"updated_ms":6000})");
    event(R"({"event":"placement_changed","peer_id":"u","updated_ms":7000})");
    EXPECT_FALSE(model->placements().at("u").offset);

    // After a restart a held peer that the user places or unplaces follows the user at once.
    seed(keys::placements, R"([{"peer_id":"v","offset":{"x":1920,"y":0},"updated_ms":1}])");
    seed(keys::knownPeers, "[]");
    model.reset();
    make();
    model->place("v", std::nullopt);
    event(R"({"event":"placement_changed","peer_id":"v","updated_ms":9000})");
    EXPECT_FALSE(model->placements().at("v").offset);
}

TEST_F(Fixture, StartFailureAndRestart) {
    fake_core::state().refuse_create = true;
    make();
    EXPECT_EQ(model->coreState(),
              (bridge::CoreRunState{bridge::CoreRunState::Kind::failed, model::core_start_failed_text()}));
    fake_core::state().refuse_create = false;
    model->startCore();
    up("p", "Peer");
    EXPECT_TRUE(model->isDiscovered("p"));
    QSignalSpy sessions(model.get(), &AppModel::sessionsChanged);
    model->startCore();
    EXPECT_EQ(sessions.count(), 1);          // told even though it was empty
    EXPECT_FALSE(model->isDiscovered("p"));  // until the new core finds it again
    EXPECT_EQ(model->coreState().kind, bridge::CoreRunState::Kind::starting);
    EXPECT_EQ(fake_core::state().live_cores, 1);
    model->shutdown();
    EXPECT_EQ(fake_core::state().live_cores, 0);
}

TEST_F(Fixture, SettingsChangesReachTheCore) {
    make();
    fake_core::reset();
    AppSettings s = model->settings();
    s.pairedOnly = false;
    s.sharing = false;
    s.modifierMap.alt = ModifierTarget::none;
    s.manualAddresses = {"host.local"};
    model->updateSettings(s);
    EXPECT_EQ(fake_core::call_names(),
              (std::vector<std::string>{"set_remote_control_allowed", "set_require_pairing",
                                        "set_modifier_map", "set_manual_addresses"}));
    ASSERT_EQ(texts("set_modifier_map").size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(texts("set_modifier_map")[0]),
              nlohmann::json::parse(R"({"super":"control","control":"super","alt":"none"})"));
    EXPECT_EQ(Store(defaults).loadSettings(), s);
    fake_core::reset();
    s.clipboard = true;
    model->updateSettings(s);
    s.clipboard = false;
    model->updateSettings(s);  // turned off: the peers get an empty clipboard, streams revoked
    CoreBridge::wait_for_clipboard_queue();
    QCoreApplication::processEvents();
    EXPECT_EQ(count("revoke_file_streams"), 1);
}

TEST_F(Fixture, SleepWakeAndNetworkChanges) {
    make();
    fake_core::reset();
    // Without a session the system may sleep at once; with one, once the core has said that
    // it ended, or when the bound runs out.
    sleep.sleep();
    EXPECT_TRUE(sleep.ready);
    sleep.wake();
    EXPECT_EQ(fake_core::call_names(), (std::vector<std::string>{"system_will_sleep", "network_changed"}));
    for (bool told : {true, false}) {
        connected("b", "Bee");
        sleep.sleep();
        EXPECT_FALSE(sleep.ready);
        if (told) {
            event(
                R"({"event":"disconnected","peer_id":"b","reason":"going to sleep","reason_code":"going_to_sleep"})");
            EXPECT_TRUE(sleep.ready);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return sleep.ready; }, 3 * AppModel::sleepWorkLimitMs));
        }
        sleep.wake();
    }
    // A burst of path updates 300 ms apart: one report, 0.8 s after the last. The model's
    // timer starts again at each update, so while no gap reaches 0.8 s nothing is reported
    // before the last update, and the report comes no sooner than 0.8 s after it. A machine
    // so loaded that a gap reached 0.8 s makes an early report right: that burst is tried
    // again once its last report has come.
    using Clock = std::chrono::steady_clock;
    bool tried = false;
    for (int attempt = 0; attempt < 5 && !tried; ++attempt) {
        fake_core::reset();
        bool burst = true;
        int before_last = 0;
        auto last = Clock::now();
        path.update();
        for (int i = 1; i < 3; ++i) {
            QTest::qWait(300);
            burst = burst && Clock::now() - last < std::chrono::milliseconds(800);
            before_last = count("network_changed");
            last = Clock::now();
            path.update();
        }
        if (!burst) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return count("network_changed") > before_last; }, 10000));
            continue;
        }
        tried = true;
        EXPECT_EQ(count("network_changed"), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return count("network_changed") == 1; }, 10000));
        // A coarse timer may end up to 5% early, hence the slack.
        EXPECT_GE(Clock::now() - last, std::chrono::milliseconds(800 - 800 / 16));
    }
    EXPECT_TRUE(tried) << "no burst kept its updates less than 0.8 s apart";
}

// The core hears a network change and a wake as one report: a change while going to
// sleep waits for the wake, or the core would let sessions in just before the freeze.
TEST_F(Fixture, ANetworkChangeWhileGoingToSleepWaitsForTheWake) {
    static std::atomic<int> held;
    held = 0;
    const auto previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.contains(QStringLiteral("while going to sleep"))) ++held;
        });
    make();
    struct Case {
        const char *name;
        std::function<void()> around_sleep;
    } cases[] = {
        {"a change after the sleep began",
         [&] {
             sleep.sleep();
             path.update();
         }},
        {"a change still settling as the sleep began",
         [&] {
             path.update();
             sleep.sleep();
         }},
    };
    for (const auto &c : cases) {
        fake_core::reset();
        held = 0;
        c.around_sleep();
        // Once the change has settled it is held, once, and the core told nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return held == 1; }, 10000)) << c.name;
        EXPECT_EQ(fake_core::call_names(), std::vector<std::string>{"system_will_sleep"}) << c.name;
        sleep.wake();
        EXPECT_EQ(fake_core::call_names(), (std::vector<std::string>{"system_will_sleep", "network_changed"}))
            << c.name;
    }
    // Awake, a change is reported as ever.
    held = 0;
    path.update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("network_changed") == 2; }, 10000));
    EXPECT_EQ(held, 0);
    qInstallMessageHandler(previous);
}

TEST_F(Fixture, ShutdownOnceThenEventsAreIgnored) {
    make();
    QSignalSpy stopped(model.get(), &AppModel::stoppedChanged);
    model->shutdown();
    model->shutdown();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(path.cancelled);
    up("b", "Bee");
    EXPECT_TRUE(model->peers().empty());
    const int syncs = defaults.syncs;
    model->refreshPermission();
    EXPECT_EQ(defaults.syncs, syncs);
}

TEST_F(Fixture, LegacyPlacementsAreMigratedOnce) {
    seed(keys::placements, R"([{"peer_id":"kept","updated_ms":1}])");
    defaults.values.insert(keys::legacyPlacements,
                           QVariantMap{{"kept", "left"}, {"p", "right"}, {"q", "middle"}});
    make();
    EXPECT_FALSE(defaults.values.contains(keys::legacyPlacements));
    EXPECT_EQ(texts("place_beside"), (std::vector<std::string>{"p|right"}));

    platform::SimPreferences other;
    other.values.insert(keys::legacyPlacements, QVariantMap{{"p", 3}});
    Fixture::defaults.values = other.values;
    model.reset();
    make();
    EXPECT_TRUE(defaults.values.contains(keys::legacyPlacements));  // not all text: left alone
}

TEST_F(Fixture, PermissionAndNetworkObservers) {
    trusted = false;
    make();
    EXPECT_FALSE(model->hasInputAccess());
    model->setLastError(AppModel::permissionNeeded());
    trusted = true;
    model->refreshPermission();
    EXPECT_TRUE(model->hasInputAccess());
    EXPECT_FALSE(model->lastError());

    QSignalSpy screens(model.get(), &AppModel::localDisplaysChanged);
    displays.set({{0, 0, 800, 600, 1}, {800, 0, 1024, 768, 2}});
    EXPECT_EQ(screens.count(), 1);
    EXPECT_EQ(model->localDisplays().size(), 2u);
    EXPECT_TRUE(path.started);
}

namespace {

std::string stranger(int i) { return "s" + std::to_string(1000 + i); }

}  // namespace

// A stranger on the network can announce any number of devices. The model remembers a
// bounded number of those neither paired nor placed, forgetting those never connected
// first and then the ones heard from longest ago, writes the list once per burst, and never
// drops paired or placed devices.
TEST_F(Fixture, RememberedStrangersAreBoundedAndFamiliarDevicesKept) {
    seed(keys::trustedPeers, (R"([{"peer_id":"paired","fingerprint":")" + fp_a + R"("}])").c_str());
    seed(keys::placements, R"([{"peer_id":"placed","offset":{"x":1440,"y":0},"updated_ms":1}])");
    make();
    up("paired", "Paired");
    up("placed", "Placed");
    connected("met", "Met");
    event(
        R"({"event":"disconnected","peer_id":"met","reason":"closed by the local host","reason_code":"local_request"})");
    const int writes = defaults.writes;
    const int flood = int(AppModel::rememberedUnpaired) + 50;
    for (int i = 0; i < flood; ++i) up(stranger(i), "Forged " + std::to_string(i));
    EXPECT_EQ(defaults.writes, writes) << "the list is written once the burst is over";
    EXPECT_EQ(model->knownPeers().size(), AppModel::rememberedUnpaired + 2);
    for (const char *id : {"paired", "placed", "met"}) EXPECT_TRUE(model->knownPeers().count(id)) << id;
    EXPECT_FALSE(model->knownPeers().count(stranger(50)));
    EXPECT_TRUE(model->knownPeers().count(stranger(51)));
    EXPECT_TRUE(model->knownPeers().count(stranger(flood - 1)));
    // The discovered devices themselves stay: the core keeps announcing them.
    EXPECT_EQ(model->peers().size(), std::size_t(flood) + 2);

    const QString text = stored_known(
        [&](const QString &t) { return t.contains(QString::fromStdString(stranger(flood - 1))); });
    EXPECT_EQ(defaults.writes, writes + 1);
    auto stored = nlohmann::json::parse(text.toStdString());
    ASSERT_EQ(stored.size(), AppModel::rememberedUnpaired + 2);
    for (const auto &element : stored)
        EXPECT_EQ(element.value("connected", false), element["id"] == "met") << element.dump();

    // A later start keeps all of it; the list read back does not need writing again.
    model.reset();
    fake_core::reset();
    const int before = defaults.writes;
    make();
    EXPECT_EQ(model->knownPeers().size(), AppModel::rememberedUnpaired + 2);
    EXPECT_EQ(defaults.writes, before + 0);
    // The device connected once stays after the start: a new stranger pushes out the
    // oldest stranger, not it.
    up(stranger(flood), "Forged again");
    EXPECT_TRUE(model->knownPeers().count("met"));
    EXPECT_FALSE(model->knownPeers().count(stranger(51)));
    EXPECT_TRUE(model->knownPeers().count(stranger(52)));
}

// While pairing is not required anyone can connect, under a new id each time: a device
// that connected once is remembered within the same bound, the one heard from longest ago
// going first, but never while its session is live, and never a paired or placed one.
TEST_F(Fixture, StrangersThatConnectedAreBoundedToo) {
    seed(keys::trustedPeers, (R"([{"peer_id":"paired","fingerprint":")" + fp_a + R"("}])").c_str());
    seed(keys::placements, R"([{"peer_id":"placed","offset":{"x":1440,"y":0},"updated_ms":1}])");
    seed(keys::settings, R"({"pairedOnly":false})");
    make();
    connected("paired", "Paired");
    connected("placed", "Placed");
    connected("live", "Live");
    const int rounds = 2 * int(AppModel::rememberedUnpaired) + 10;
    for (int i = 0; i < rounds; ++i) {
        connected(stranger(i), "Stranger " + std::to_string(i));
        event(R"({"event":"disconnected","peer_id":")" + stranger(i) +
              R"(","reason":"peer closed the connection","reason_code":"peer_closed"})");
    }
    EXPECT_EQ(model->knownPeers().size(), AppModel::rememberedUnpaired + 3);
    for (const char *id : {"paired", "placed", "live"}) EXPECT_TRUE(model->knownPeers().count(id)) << id;
    EXPECT_FALSE(model->knownPeers().count(stranger(rounds - int(AppModel::rememberedUnpaired) - 1)));
    EXPECT_TRUE(model->knownPeers().count(stranger(rounds - int(AppModel::rememberedUnpaired))));
    const QString text = stored_known(
        [&](const QString &t) { return t.contains(QString::fromStdString(stranger(rounds - 1))); });
    EXPECT_EQ(nlohmann::json::parse(text.toStdString()).size(), AppModel::rememberedUnpaired + 3);

    // Once its session is over, the live one is the oldest and goes first.
    event(
        R"({"event":"disconnected","peer_id":"live","reason":"peer closed the connection","reason_code":"peer_closed"})");
    connected(stranger(rounds), "Stranger again");
    EXPECT_FALSE(model->knownPeers().count("live"));
    EXPECT_EQ(model->knownPeers().size(), AppModel::rememberedUnpaired + 2);
}

// Lists written before the bound and the cut: too many strangers and huge names are
// trimmed at start and the list written again at once.
TEST_F(Fixture, StoredKnownPeersAreCutAndBoundedAtStart) {
    std::string list = "[";
    list += peer("met", std::string(60'000, 'm'), R"(,"connected":true)");
    // The oldest ten connected once (as every one did in lists written while connected
    // devices were never forgotten): they stay longer than those never connected.
    for (int i = 0; i < int(AppModel::rememberedUnpaired) + 20; ++i)
        list += "," + peer(stranger(i), i == 0 ? std::string(60'000, 'n') : "Old " + std::to_string(i),
                           i < 10 ? R"(,"connected":true)" : "");
    list += "]";
    seed(keys::knownPeers, list.c_str());
    make();
    ASSERT_TRUE(model->knownPeers().count("met"));
    EXPECT_EQ(model->knownPeers().at("met").name, std::string(max_peer_text, 'm'));
    EXPECT_EQ(model->knownPeers().size(), AppModel::rememberedUnpaired);
    EXPECT_EQ(model->knownPeers().at(stranger(0)).name, std::string(max_peer_text, 'n'));
    EXPECT_TRUE(model->knownPeers().count(stranger(9)));
    // Of those never connected, the first in the stored list are the ones heard from
    // longest ago.
    EXPECT_FALSE(model->knownPeers().count(stranger(30)));
    EXPECT_TRUE(model->knownPeers().count(stranger(31)));
    const std::string text = defaults.text(keys::knownPeers)->toStdString();
    EXPECT_LT(text.size(), 60'000u);
    EXPECT_EQ(nlohmann::json::parse(text).size(), AppModel::rememberedUnpaired);
}

// The windows list every familiar device but only the first strangers discovered, so
// that a flood of announced devices neither buries them nor grows a row per device.
TEST_F(Fixture, WindowsListTheFirstDiscoveredStrangers) {
    seed(keys::trustedPeers, (R"([{"peer_id":"paired","fingerprint":")" + fp_a + R"("}])").c_str());
    make();
    const int flood = int(AppModel::listedStrangers) + 40;
    // Discovered in reverse name order, so that the first discovered are not the first named.
    for (int i = 0; i < flood; ++i) up(stranger(flood - i), "Forged " + std::to_string(flood - i));
    up("paired", "Zz paired");
    event(R"({"event":"connecting","peer_id":"late"})");
    up("late", "Zz late");
    std::set<std::string> visible, arranged;
    for (const auto &p : model->visiblePeers()) visible.insert(p.id);
    for (const auto &d : model->arrangedDevices()) arranged.insert(d.id);
    std::set<std::string> expected{"paired", "late"};
    for (int i = 0; i < int(AppModel::listedStrangers); ++i) expected.insert(stranger(flood - i));
    EXPECT_EQ(visible, expected);
    EXPECT_EQ(arranged, expected);
    // A listed stranger that goes away makes room for the next one discovered.
    event(R"({"event":"peer_down","peer_id":")" + stranger(flood) + R"("})");
    visible.clear();
    for (const auto &p : model->visiblePeers()) visible.insert(p.id);
    EXPECT_FALSE(visible.count(stranger(flood)));
    EXPECT_TRUE(visible.count(stranger(flood - int(AppModel::listedStrangers))));
    EXPECT_EQ(visible.size(), AppModel::listedStrangers + 2);
}

// The clipboard and files ride on a second connection that only the dialling side hears
// fail, each retry again and without the device: a connected device whose link does not
// come up in time is told once, on both sides alike, until the link is up again.
TEST_F(Fixture, ADataLinkThatDoesNotComeUpIsToldOnceUntilItDoes) {
    LogLines log(device_lines);
    model::Platform platform = model_platform([] { return true; }, QStringLiteral("test"));
    platform.data_link_grace = std::chrono::milliseconds(20);
    model = std::make_unique<AppModel>(std::move(platform));
    const auto connect_with = [this](const std::string &id, const std::string &name,
                                     std::uint64_t capabilities) {
        event(R"({"event":"connected","peer":)" + Fixture::peer(id, name) + R"(,"capabilities":)" +
              std::to_string(capabilities) + "}");
    };
    const auto blocked = [this] { return model->blockedDataLinks(); };
    const auto failed = [this] {
        event(R"({"event":"error","message":"data link failed: connection timed out",)"
              R"("reason_code":"data_link_failed"})");
    };
    QSignalSpy changes(model.get(), &AppModel::blockedDataLinksChanged);
    const auto told_lines = [&log] { return log.lines().filter(QStringLiteral("clipboard and files")); };

    // Told before the link was due: a device that shares nothing on a link, and one whose
    // link came up; both are looked at before the device found blocked.
    connect_with("quiet", "Quiet", 0x2F1B);
    connect_with("fine", "Fine", 0x2F1B | 0x80);
    event(R"({"event":"data_link","peer_id":"fine","up":true})");
    failed();
    connect_with("b", "Bee", 0x2F1B | 0x80 | 0x40);
    failed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked().empty(); }));
    EXPECT_EQ(blocked(), std::vector<std::string>{"b"});
    EXPECT_FALSE(model->lastError());  // the banner of the device says it, not the last error
    failed();                          // the retries that follow say nothing new
    failed();
    const QStringList told{
        "the clipboard and files cannot reach Bee (b): their connection did not come up within 0 s; the last "
        "try: data link failed: connection timed out. Check that a firewall on either computer lets UDP "
        "through between the two (README: \"Connected, but the clipboard and files do not arrive\")"};
    EXPECT_EQ(told_lines(), told);

    // Up: the notice goes and the log says so once.
    event(R"({"event":"data_link","peer_id":"b","up":true})");
    EXPECT_TRUE(blocked().empty());
    EXPECT_EQ(told_lines(), told + QStringList{"the clipboard and files reach Bee (b) again"});

    // The link closes and does not come back: told again; closed by the user, it stays
    // closed until the link is up.
    event(R"({"event":"data_link","peer_id":"b","up":false})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked().empty(); }));
    model->dismissBlockedDataLink("b");
    EXPECT_TRUE(blocked().empty());
    failed();
    QTest::qWait(0);
    EXPECT_TRUE(blocked().empty());
    event(R"({"event":"data_link","peer_id":"b","up":true})");
    EXPECT_EQ(told_lines().size(), 4);

    // A blocked device that goes away takes its notice along, unlogged.
    event(R"({"event":"data_link","peer_id":"b","up":false})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked().empty(); }));
    const int before = changes.count();
    event(R"({"event":"disconnected","peer_id":"b","reason":"local request","reason_code":"local_request"})");
    EXPECT_TRUE(blocked().empty());
    EXPECT_EQ(changes.count(), before + 1);
    EXPECT_EQ(told_lines().size(), 5);
}
