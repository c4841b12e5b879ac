// Update checks: reading the feed (newer, equal and malformed entries), against a local
// HTTP server, a feed that never answers (the main thread keeps turning meanwhile), and
// when updates are unavailable at all.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "http_standin.h"
#include "input_sim.h"
#include "platform/preferences/sim_preferences.h"
#include "system/appcast.h"
#include "system/updater.h"

using system_services::Release;
using system_services::Updater;

namespace {

QByteArray feed(const QByteArray &items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:mv="https://example.org/xml-namespaces/mavrole"><channel><title>Mavrole</title>)" +
           items + "</channel></rss>";
}

QByteArray item(const QByteArray &version, const QByteArray &link) {
    return "<item><title>Mavrole " + version + "</title><mv:shortVersionString>" + version +
           "</mv:shortVersionString><link>" + link + "</link></item>";
}

TEST(Appcast, VersionsCompareAsDottedNumbers) {
    struct Case {
        const char *a, *b;
        std::optional<int> order;
    };
    for (const Case c :
         {Case{"1.2", "1.2.0", 0}, Case{"1.10", "1.9", 1}, Case{"0.1.0", "0.2", -1}, Case{"2", "10", -1},
          Case{"1.2-beta", "1.2", std::nullopt}, Case{"", "1", std::nullopt},
          Case{"1..2", "1.2", std::nullopt}, Case{"+1.2", "1.2", std::nullopt},
          Case{"99999999999999999999999", "1", std::nullopt}})
        EXPECT_EQ(system_services::compare_versions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.order)
            << c.a << " " << c.b;
}

TEST(Appcast, NewestReleaseAboveThisOneOfTheWholeEntries) {
    const auto read = system_services::read_appcast(feed(
        item("0.1.0", "https://example.org/0.1.0") + item("0.3", "javascript:alert(1)") +
        item("0.2.1", "https://example.org/0.2.1") + item("lots", "https://example.org/lots") +
        item("0.2", "https://example.org/0.2") +
        "<item><title>no version</title><link>https://example.org/x</link></item>" +
        R"(<item><link>https://example.org/0.2.2</link><enclosure url="https://example.org/x.tar" mv:shortVersionString="0.2.2"/></item>)" +
        item("0.9", "file:///etc/passwd")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->skipped, 4);
    EXPECT_EQ(read->releases.size(), 4u);
    const auto newest = system_services::newest_above(*read, QStringLiteral("0.1.0"));
    ASSERT_TRUE(newest);
    EXPECT_EQ(*newest, (Release{QStringLiteral("0.2.2"), QUrl(QStringLiteral("https://example.org/0.2.2"))}));
    EXPECT_FALSE(system_services::newest_above(*read, QStringLiteral("0.2.2")));
    EXPECT_FALSE(system_services::read_appcast("<rss><channel><item></channel>"));
}

struct UpdaterRig : ::testing::Test {
    services_test::HttpStandIn server;
    platform::SimPreferences defaults;
    input_test::ManualClock time;
    std::vector<QUrl> opened;

    std::unique_ptr<Updater> make(QString built_in, int timeout = Updater::timeout_ms, bool enabled = true) {
        Updater::Options o;
        o.built_in_feed = std::move(built_in);
        o.version = QStringLiteral("0.1.0");
        o.timeout = timeout;
        o.clock = time.clock();
        o.open_url = [this](const QUrl &url) { opened.push_back(url); };
        return std::make_unique<Updater>(enabled, defaults, std::move(o));
    }
    QString feed_url() const { return server.url(QStringLiteral("/linux/appcast-x64.xml")); }
    static void check(Updater &u) {
        u.checkForUpdates();
        ASSERT_TRUE(QTest::qWaitFor([&] { return u.state() != Updater::State::checking; }));
    }
};

TEST_F(UpdaterRig, ANewerReleaseIsOfferedAndOpenedOnlyWhenAsked) {
    server.body = feed(item("0.1.0", "https://example.org/0.1.0") + item("0.2", "https://example.org/0.2") +
                       item("0.9", "file:///bin/sh"));
    auto u = make(feed_url());
    ASSERT_TRUE(u->isAvailable());
    QSignalSpy newer(u.get(), &Updater::newerVersionChanged);
    check(*u);
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].path, "/linux/appcast-x64.xml");
    EXPECT_EQ(u->state(), Updater::State::newer);
    ASSERT_TRUE(u->newerVersion());
    EXPECT_EQ(u->newerVersion()->version, QStringLiteral("0.2"));
    EXPECT_EQ(newer.count(), 1);
    EXPECT_TRUE(opened.empty());
    u->openNewerVersion();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/0.2"))}));

    // Only the same version left in the feed: up to date, nothing offered.
    server.body = feed(item("0.1", "https://example.org/0.1"));
    check(*u);
    EXPECT_EQ(u->state(), Updater::State::upToDate);
    EXPECT_FALSE(u->newerVersion());
    u->openNewerVersion();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(UpdaterRig, BrokenFeedsAndRefusedAddressesFail) {
    struct Case {
        int status;
        QByteArray body;
    };
    auto u = make(feed_url());
    for (const Case &c :
         {Case{200, "<rss><channel><item>"}, Case{404, ""}, Case{500, feed(item("9", "https://x.org/"))}}) {
        server.status = c.status;
        server.body = c.body;
        check(*u);
        EXPECT_EQ(u->state(), Updater::State::failed) << c.status << " " << c.body.toStdString();
        EXPECT_FALSE(u->newerVersion());
    }
    // Plain HTTP to another machine is never asked.
    defaults.values.insert(Updater::feed_key, QStringLiteral("http://192.0.2.1/linux/appcast-x64.xml"));
    const auto requests = server.requests.size();
    check(*u);
    EXPECT_EQ(u->state(), Updater::State::failed);
    EXPECT_EQ(server.requests.size(), requests);
}

TEST_F(UpdaterRig, AFeedThatNeverAnswersTimesOutWhileTheMainThreadTurns) {
    server.answer = false;
    auto u = make(feed_url(), 1000);
    // The event loop's turns: a 10 ms timer's largest gap while the check runs.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    int turns = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
        ++turns;
    });
    beat.start(10);
    QElapsedTimer took;
    took.start();
    u->checkForUpdates();
    EXPECT_EQ(u->state(), Updater::State::checking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return u->state() != Updater::State::checking; }, 10000));
    EXPECT_EQ(u->state(), Updater::State::failed);
    EXPECT_GE(took.elapsed(), 900);
    EXPECT_LT(took.elapsed(), 5000);
    // A main thread that waited for the feed would turn about once in the whole second and
    // show a gap as long as the feed's time-out. A turning one on a loaded machine turns less
    // often than every 10 ms, so the bounds leave it room: at least a tenth of the turns an
    // idle machine gives, and no gap of half the time-out.
    EXPECT_GT(turns, 10);
    EXPECT_LT(worst, 500) << "the main thread waited";
    EXPECT_EQ(server.requests.size(), 1u);
}

TEST_F(UpdaterRig, UnavailableWithoutAFeedAndThePreferenceIsReadAtEveryCheck) {
    EXPECT_FALSE(make(QString())->isAvailable());
    EXPECT_FALSE(make(feed_url(), Updater::timeout_ms, false)->isAvailable());
    auto off = make(QString());
    off->checkForUpdates();
    EXPECT_EQ(off->state(), Updater::State::idle);

    defaults.values.insert(Updater::feed_key, QStringLiteral("http://127.0.0.1:9/none.xml"));
    auto u = make(QString());
    EXPECT_TRUE(u->isAvailable());
    server.body = feed(item("1.0", "https://example.org/1.0"));
    defaults.values.insert(Updater::feed_key, server.url(QStringLiteral("/elsewhere.xml")));
    check(*u);
    EXPECT_EQ(u->state(), Updater::State::newer);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].path, "/elsewhere.xml");
}

TEST_F(UpdaterRig, AutomaticChecksAreKeptAndRunAMinuteAfterStartThenDaily) {
    server.body = feed(item("0.1.0", "https://example.org/0.1.0"));
    auto u = make(feed_url());
    EXPECT_FALSE(u->automaticallyChecks());
    time.advance(Updater::check_every * 2);
    EXPECT_TRUE(server.requests.empty()) << "nothing is asked before the user turns it on";
    QSignalSpy changed(u.get(), &Updater::automaticallyChecksChanged);
    u->setAutomaticallyChecks(true);
    u->setAutomaticallyChecks(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults.values.value(Updater::automatic_key).toBool(), true);
    time.advance(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return u->state() == Updater::State::upToDate; }));
    EXPECT_EQ(server.requests.size(), 1u);

    // The next run reads the switch back and checks a minute after start.
    u.reset();
    auto next = make(feed_url());
    EXPECT_TRUE(next->automaticallyChecks());
    time.advance(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->state() == Updater::State::upToDate; }));
    EXPECT_EQ(server.requests.size(), 2u);
    time.advance(Updater::check_every);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 3u; }));
    next->setAutomaticallyChecks(false);
    time.advance(Updater::check_every * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests.size(), 3u);
}

TEST(UpdaterVersion, ShortVersionAndBuildWithAQuestionMarkForAMissingPart) {
    EXPECT_EQ(Updater::version(), QStringLiteral("0.1.0 (1)"));
    struct Case {
        const char *short_version, *build, *shown;
    };
    for (const Case c : {Case{"2.1", "", "2.1 (?)"}, Case{"", "7", "? (7)"}, Case{"", "", "? (?)"},
                         Case{"2.1", "7", "2.1 (7)"}})
        EXPECT_EQ(Updater::version_text(QString::fromLatin1(c.short_version), QString::fromLatin1(c.build)),
                  QString::fromLatin1(c.shown))
            << c.short_version << "/" << c.build;
}

}  // namespace
