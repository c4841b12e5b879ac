#include "clips/clip_store.h"
#include "clips/fetch_wire.h"
#include "clips/files_group.h"
#include "fake_leases.h"
#include "files/domain_helper.h"
#include "files/remote_files.h"
#include "lease_test.h"
#include "mavrole_test/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using files::FileDomain;
using namespace std::chrono_literals;

using mavrole_test::read_file;
using mavrole_test::write_file;

// A stand-in for the domain helper: logs its arguments as it starts ("calls") and ends
// ("ended"), keeps the run's secret ("secret"), and its verb at both in one "order", keeps its standard input
// when told that the names come there, waits when asked to ("delay", or "delay-<verb>" for one verb), prints
// what the test put in "out" and exits with the status in "status".
const char *fake_helper = R"sh(#!/bin/sh
# Run through a descriptor of its own, its $0 is /proc/self/fd/N: the real place is its target.
d=$(dirname "$(readlink -f "$0")")
echo "$*" >> "$d/calls"
echo "start $1" >> "$d/order"
{ cat <&3 > "$d/secret"; } 2>/dev/null
[ "$2" = "--names-on-stdin" ] && cat > "$d/stdin"
[ -f "$d/delay" ] && sleep "$(cat "$d/delay")"
[ -f "$d/delay-$1" ] && sleep "$(cat "$d/delay-$1")"
[ -f "$d/out" ] && cat "$d/out"
echo "end $1" >> "$d/order"
echo "$*" >> "$d/ended"
exit "$(cat "$d/status" 2>/dev/null || echo 0)"
)sh";

class RemoteFilesTest : public fake_leases::LeaseTest {
protected:
    RemoteFilesTest() : LeaseTest("mavrole-remote") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LeaseTest::SetUp());
        root = temp.str();
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        container = root + "/mavrole";
        ASSERT_EQ(::mkdir(container.c_str(), 0700), 0);
        tool = root + "/tool";
        fs::create_directory(tool);
        helper = tool + "/mavrole-files";
        write_file(helper, fake_helper);
        fs::permissions(helper, fs::perms::owner_all);
        clipboard = std::make_unique<clipboard::ClipboardBridge>(QGuiApplication::clipboard());
        clipboard->write({{"text/plain;charset=utf-8", QByteArray("before")}});
    }
    void TearDown() override {
        fake_leases::open_gate();
        files.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        clipboard.reset();
    }

    files::RemoteFiles &make(bool with_container = true, bool with_helper = true) {
        files::RemoteFiles::Options options;
        if (with_container) options.container = container;
        options.helper = files::DomainHelper(with_helper ? helper : tool + "/missing");
        options.now = [this] { return now; };
        if (free_space) options.free_space = free_space;
        files = std::make_unique<files::RemoteFiles>(*clipboard, options);
        files->extensionChanged = [this](FileDomain state) { reported.push_back(state); };
        files->copyFailed = [this](const QString &reason) { failures << reason; };
        return *files;
    }

    std::vector<std::string> calls(const char *log = "calls") const {
        std::vector<std::string> out;
        std::istringstream in(read_file(tool + "/" + log));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string pasted() const { return root + "/cache/mavrole/Pasted"; }
    // Leaves from an earlier run, in the private copies folder.
    void leave_in_pasted(const std::string &name, bool folder) {
        for (const std::string &p : {root + "/cache", root + "/cache/mavrole", pasted()})
            ::mkdir(p.c_str(), 0700);
        if (folder)
            fs::create_directories(pasted() + "/" + name);
        else
            write_file(pasted() + "/" + name, "x");
    }
    std::vector<std::string> pasted_items() const {
        std::vector<std::string> out;
        if (fs::exists(pasted()))
            for (const auto &e : fs::directory_iterator(pasted())) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    QStringList clipboard_files() const {
        QStringList out;
        if (const QMimeData *data = QGuiApplication::clipboard()->mimeData(); data && data->hasUrls())
            for (const QUrl &url : data->urls()) out << url.toLocalFile();
        return out;
    }
    QString clipboard_text() const { return QGuiApplication::clipboard()->text(); }

    static clips::Manifest manifest(std::vector<clips::ClipEntry> entries, std::uint32_t transfer = 5) {
        return {transfer, std::move(entries)};
    }

    std::string root, container, tool, helper;
    std::unique_ptr<clipboard::ClipboardBridge> clipboard;
    std::unique_ptr<files::RemoteFiles> files;
    std::vector<FileDomain> reported;
    QStringList failures;                      // what copyFailed told
    files::local_copy::SpaceProbe free_space;  // none: the real file system's
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 1h;
};

TEST_F(RemoteFilesTest, HelperAnswersOnTheMainThreadWithStatusAndWholeOutput) {
    // A large output (3 MiB) must come through whole, without the tool blocking on it.
    const std::string big(3u << 20, 'x');
    struct Case {
        bool present;
        std::string status;
        std::string out;
        int want_status;
    } cases[] = {{true, "0", big, 0}, {true, "3", "", 3}, {true, "4", "error\n", 4}, {false, "0", "", 127}};
    for (const Case &c : cases) {
        write_file(tool + "/status", c.status);
        write_file(tool + "/out", c.out);
        files::DomainHelper tool_run(c.present ? helper : tool + "/missing");
        QObject context;
        std::optional<int> status;
        QString output;
        bool on_main = false;
        tool_run.run({"status", "with space", "$(x)"}, &context, [&](int s, QString o) {
            status = s;
            output = o;
            on_main = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 10000)) << c.status;
        EXPECT_EQ(*status, c.want_status);
        EXPECT_EQ(output.toStdString(), c.present ? c.out : std::string());
        EXPECT_TRUE(on_main);
    }
    // Arguments reach the tool as they are, one word each, never through a shell.
    EXPECT_EQ(calls(), std::vector<std::string>(3, "status with space $(x)"));
}

TEST_F(RemoteFilesTest, RefreshReportsTheStateAtMostEveryThreeSeconds) {
    auto &remote = make();
    auto refresh_and_wait = [&] {
        remote.refreshExtension();
        return QTest::qWaitFor([&] { return !remote.checking(); }, 10000);
    };
    struct Step {
        std::chrono::milliseconds after;
        std::string status;
        bool forget;
        std::optional<FileDomain> want;  // none: no run, nothing reported
    } steps[] = {
        {0ms, "0", false, FileDomain::enabled},     {2000ms, "3", false, std::nullopt},
        {2000ms, "3", false, FileDomain::disabled},  // 4 s after the last run
        {0ms, "4", true, FileDomain::unavailable},   // forgotten: at once
        {3000ms, "0", false, std::nullopt},         {1ms, "2", false, FileDomain::unavailable},
    };
    std::size_t runs = 0;
    for (const Step &s : steps) {
        now += s.after;
        if (s.forget) remote.forgetChecked();
        write_file(tool + "/status", s.status);
        reported.clear();
        ASSERT_TRUE(refresh_and_wait());
        if (s.want) {
            ++runs;
            EXPECT_EQ(reported, std::vector<FileDomain>{*s.want}) << s.status;
        } else {
            EXPECT_TRUE(reported.empty());
        }
        EXPECT_EQ(calls().size(), runs);
    }

    // While a run is under way another refresh starts nothing.
    remote.forgetChecked();
    reported.clear();
    remote.refreshExtension();
    remote.refreshExtension();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !remote.checking(); }, 10000));
    EXPECT_EQ(calls().size(), runs + 1);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(RemoteFilesTest, TheStateIsAskedOnlyOnceTheEarlierDomainIsGone) {
    auto &remote = make();
    // The removal at start takes a while; asking meanwhile would mount a domain it then removes.
    write_file(tool + "/delay", "0.5");
    remote.start();
    remote.refreshExtension();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.empty(); }, 10000));
    EXPECT_EQ(calls(), (std::vector<std::string>{"remove", "status"}));
    // Asked only once the removal had ended, however long the wait for it.
    EXPECT_EQ(calls("order"),
              (std::vector<std::string>{"start remove", "end remove", "start status", "end status"}));
    EXPECT_EQ(reported, std::vector<FileDomain>{FileDomain::enabled});
}

TEST_F(RemoteFilesTest, WithoutContainerOrToolTheExtensionIsUnavailable) {
    auto &bare = make(false);
    bare.refreshExtension();
    EXPECT_EQ(reported, std::vector<FileDomain>{FileDomain::unavailable});  // at once
    EXPECT_EQ(bare.server(), nullptr);
    EXPECT_TRUE(calls().empty());

    reported.clear();
    auto &missing = make(true, false);
    missing.refreshExtension();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.empty(); }, 10000));
    EXPECT_EQ(reported, std::vector<FileDomain>{FileDomain::unavailable});
}

TEST_F(RemoteFilesTest, SixteenMebibytesAreCopiedOneByteMoreArePublished) {
    auto &remote = make();
    remote.setSource(source);
    write_file(tool + "/out", root + "/mount/some-clip\n");

    // Exactly 16 MiB: a local copy, its top-level items on the clipboard.
    remote.available("peer-a", manifest({{"docs", 0, true}, {"docs/a.bin", 16u << 20, false}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));
    const std::string first = remote.current()->id;
    EXPECT_EQ(clipboard_files(), QStringList{QString::fromStdString(pasted() + "/" + first + "/docs")});
    EXPECT_EQ(fs::file_size(pasted() + "/" + first + "/docs/a.bin"), 16u << 20);
    EXPECT_EQ(read_file(pasted() + "/" + first + "/docs/a.bin").substr(0, 4096),
              fake_leases::bytes(1, 0, 4096));
    EXPECT_TRUE(calls().empty());

    // One byte more: published; the clipboard names the items in the folder the tool printed.
    remote.available("peer-a", manifest({{"b.bin", (16u << 20) + 1, false}, {"c/d", 1, false}}, 6));
    const std::string second = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard_files().size() == 2; }, 10000));
    EXPECT_EQ(clipboard_files(), (QStringList{QString::fromStdString(root + "/mount/some-clip/b.bin"),
                                              QString::fromStdString(root + "/mount/some-clip/c")}));
    EXPECT_EQ(calls(), std::vector<std::string>{"publish " + second + " b.bin c"});
    auto stored = clips::clip_store::read(second, container);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->transfer, 6u);
    EXPECT_EQ(stored->peer, "peer-a");
    EXPECT_EQ(fake_leases::state().opens, 1);  // nothing of the published clip was read
}

TEST_F(RemoteFilesTest, OnlyCopiesAbove512MebibytesAreConfirmedFirst) {
    struct Case {
        std::uint64_t size;
        bool asks;
    } cases[] = {{512ull << 20, false}, {(512ull << 20) + 1, true}};
    for (const Case &c : cases) {
        auto &remote = make(false);  // no file server: every size is copied
        std::vector<std::string> asked;
        remote.confirm = [&](const clips::Clip &clip, std::function<void(bool)> answer) {
            asked.push_back(clip.id);
            answer(false);
        };
        // No lease source: a copy that starts does nothing, so only the question is seen.
        remote.available("peer", manifest({{"huge", c.size, false}}));
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.size;
        EXPECT_TRUE(clipboard_files().isEmpty());
        EXPECT_EQ(clipboard_text(), QString());  // emptied by the offer
        EXPECT_EQ(fake_leases::state().opens, 0);
    }
}

TEST_F(RemoteFilesTest, HelperTakesLongInputOnItsStandardInput) {
    // 3 MiB in, 3 MiB out: both flow at once, so neither side waits on the other.
    const std::string in(3u << 20, 'i'), out(3u << 20, 'o');
    write_file(tool + "/out", out);
    files::DomainHelper tool_run(helper);
    auto result = tool_run.run_now({"publish", "--names-on-stdin", "c"}, in);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.toStdString(), out);
    EXPECT_EQ(read_file(tool + "/stdin"), in);
    // A tool that never reads its input ends the run all the same (no SIGPIPE here).
    write_file(tool + "/status", "4");
    result = tool_run.run_now({"status"}, in);
    EXPECT_EQ(result.status, 4);
}

TEST_F(RemoteFilesTest, NineThousandTopLevelNamesReachTheHelperOnItsStandardInput) {
    auto &remote = make();
    remote.setSource(source);
    write_file(tool + "/out", root + "/mount/many\n");
    // 9,000 names of 200 bytes: 1.8 MB, more than a command line may carry on many systems.
    std::vector<clips::ClipEntry> entries;
    std::string names;
    for (int i = 0; i < 9000; ++i) {
        std::string name = std::to_string(i) + "-" + std::string(195, 'n');
        name.resize(200, 'n');
        entries.push_back({name, 2048, false});
        names.append(name).push_back('\0');
    }
    remote.available("peer", manifest(entries));
    const std::string id = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard_files().size() == 9000; }, 30000));
    EXPECT_EQ(calls(), std::vector<std::string>{"publish --names-on-stdin " + id});
    EXPECT_EQ(read_file(tool + "/stdin"), names);
    EXPECT_EQ(clipboard_files().value(8999),
              QString::fromStdString(root + "/mount/many/" + entries.back().path));
    EXPECT_EQ(fake_leases::state().opens, 0);  // no local copy instead

    // A few names still go on the command line, as the helper documents (beside the signal
    // that retires the placeholders before).
    remote.available("peer", manifest({{"one", 17u << 20, false}, {"two", 1, false}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 3; }, 10000));
    auto seen = calls();
    std::sort(seen.begin() + 1, seen.end());
    EXPECT_EQ(seen[1], "publish " + remote.current()->id + " one two");
    EXPECT_EQ(seen[2], "signal");
}

TEST_F(RemoteFilesTest, APublishThatFailsAsksBeforeCopyingAboveTheLimit) {
    auto &remote = make();
    remote.setSource(source);
    write_file(tool + "/status", "4");
    std::vector<std::string> asked;
    remote.confirm = [&](const clips::Clip &clip, std::function<void(bool)> answer) {
        asked.push_back(clip.id);
        answer(false);
    };
    remote.available("peer", manifest({{"big", (512ull << 20) + 1, false}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, 10000));
    EXPECT_EQ(asked, std::vector<std::string>{remote.current()->id});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake_leases::state().opens, 0);
    EXPECT_TRUE(clipboard_files().isEmpty());
}

TEST_F(RemoteFilesTest, ACopyWithoutRoomIsToldAndAsksNothingOfThePeer) {
    free_space = [](const std::string &) {
        return std::optional<files::local_copy::Space>({100u << 20, 4096, 1ull << 30, std::nullopt});
    };
    auto &remote = make(false);
    remote.setSource(source);
    remote.available("peer", manifest({{"a.bin", 90u << 20, false}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 10000));
    // Needed: the file, the copy folder's block and a twentieth of the file system.
    const auto size = [](qint64 bytes) {
        return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    };
    EXPECT_EQ(
        failures,
        QStringList{files::RemoteFiles::tr(
                        "Not enough disk space to copy the other device’s files: %1 needed, %2 available.")
                        .arg(size((90 << 20) + 4096 + (1ll << 30) / 20), size(100 << 20))});
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake_leases::state().opens, 0);
    EXPECT_FALSE(fs::exists(pasted() + "/" + remote.current()->id));
    EXPECT_TRUE(clipboard_files().isEmpty());

    // Room enough: copied as ever, nothing told.
    free_space = nullptr;
    auto &roomy = make(false);
    roomy.setSource(source);
    failures.clear();
    roomy.available("peer", manifest({{"b.bin", 10, false}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(RemoteFilesTest, OfferWithoutCoreOnlyEmptiesTheClipboard) {
    auto &remote = make(false);
    const long reported_before = clipboard->reported_count();
    remote.available("peer", manifest({{"a", 10, false}}));
    EXPECT_EQ(clipboard_text(), QString());
    // The emptied clipboard is our own change and is never reported to the core.
    EXPECT_NE(clipboard->reported_count(), reported_before);
    EXPECT_EQ(clipboard->reported_count(), clipboard->change_count());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pasted_items().empty());
    EXPECT_EQ(fake_leases::state().opens, 0);
}

TEST_F(RemoteFilesTest, RefusedPublishFallsBackToACopyAndReportsDisabled) {
    auto &remote = make();
    remote.setSource(source);
    write_file(tool + "/status", "3");
    remote.available("peer", manifest({{"big", (16u << 20) + 5, false}}));
    const std::string id = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));
    EXPECT_EQ(reported, std::vector<FileDomain>{FileDomain::disabled});
    EXPECT_FALSE(clips::clip_store::read(id, container));
    EXPECT_EQ(clipboard_files(), QStringList{QString::fromStdString(pasted() + "/" + id + "/big")});
    EXPECT_EQ(fs::file_size(pasted() + "/" + id + "/big"), (16u << 20) + 5);

    // A missing tool (127) also falls back, without touching the extension state.
    reported.clear();
    auto &missing = make(true, false);
    missing.setSource(source);
    missing.available("peer", manifest({{"big", (16u << 20) + 5, false}}));
    const std::string other = missing.current()->id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return clipboard_files().value(0).contains(QString::fromStdString(other)); }, 10000));
    EXPECT_TRUE(reported.empty());
}

TEST_F(RemoteFilesTest, ThirdOfferRetiresTheFirstClipAndTheNextOfferPlaceholders) {
    auto &remote = make();
    remote.setSource(source);
    write_file(tool + "/out", root + "/mount/x\n");
    remote.available("peer", manifest({{"one", (16u << 20) + 1, false}}, 1));
    const std::string first = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 1; }, 10000));
    // Placeholders do not outlive their offer: the next one retires them at once.
    remote.available("peer", manifest({{"two", 3, false}}, 2));
    const std::string second = remote.current()->id;
    EXPECT_FALSE(clips::clip_store::read(first, container));
    EXPECT_FALSE(remote.previous());
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 2; }, 10000));
    EXPECT_EQ(calls().back(), "signal");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(pasted() + "/" + second + "/two"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));

    // A local copy stays as the previous clip until a third offer.
    remote.available("peer", manifest({{"three", 3, false}}, 3));
    const std::string third = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(pasted() + "/" + third + "/three"); }, 10000));
    EXPECT_EQ(remote.previous()->id, second);
    auto kept = std::vector<std::string>{second, third};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(pasted_items(), kept);
}

TEST_F(RemoteFilesTest, PlaceholdersGoOnceTheirOfferEnds) {
    auto &remote = make();
    remote.setSource(source);
    write_file(tool + "/out", root + "/mount/x\n");
    remote.available("peer", manifest({{"big", (16u << 20) + 1, false}}, 1));
    const std::string published = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));
    // Another peer's link ending takes nothing; the offering peer's withdrawal retires them.
    EXPECT_FALSE(remote.unavailable("other"));
    EXPECT_TRUE(clips::clip_store::read(published, container));
    EXPECT_TRUE(remote.unavailable("peer"));
    EXPECT_FALSE(remote.current());
    EXPECT_FALSE(clips::clip_store::read(published, container));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 2; }, 10000));
    EXPECT_EQ(calls().back(), "signal");

    // A local copy stays when its offer ends; placeholders go when anything else is copied.
    remote.available("peer", manifest({{"small", 3, false}}, 2));
    const std::string copied = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(pasted() + "/" + copied + "/small"); }, 10000));
    remote.unavailable("peer");
    ASSERT_TRUE(remote.current());
    EXPECT_EQ(remote.current()->id, copied);
    remote.available("peer", manifest({{"big", (16u << 20) + 1, false}}, 3));
    const std::string again = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 3; }, 10000));
    remote.clipboardReplaced();
    EXPECT_FALSE(remote.current());
    EXPECT_EQ(remote.previous()->id, copied);
    EXPECT_FALSE(clips::clip_store::read(again, container));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 4; }, 10000));
    EXPECT_EQ(calls().back(), "signal");
}

TEST_F(RemoteFilesTest, ACacheWithoutRoomIsToldWhileItsClipIsCurrent) {
    auto &remote = make();
    remote.setSource(source);
    remote.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return calls("ended").size() == 1; }, 10000));  // the earlier run's removal
    write_file(tool + "/out", root + "/mount/x\n");
    remote.available("peer", manifest({{"big", 40000000, false}}, 1));
    const std::string id = remote.current()->id;
    const auto report = [&](const clips::SpaceReport &r) {
        clips::SocketStream s;
        ASSERT_EQ(clips::SocketStream::connect(container + "/" + clips::socket_name, s), 0);
        // Shown as the provider the helper mounted shows it.
        EXPECT_EQ(s.write(clips::secret_line(read_file(tool + "/secret")) + r.line()), 0);
        ::close(s.fd);
    };
    report({"an-earlier-clip", 0, 1000, 0});  // only logged
    report({id, 0, 40000000, 16777216});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, 10000));
    EXPECT_EQ(
        failures,
        QStringList{files::RemoteFiles::tr("Not enough disk space in %3 to copy the other device’s files: %1 "
                                           "needed, %2 available.")
                        .arg(QLocale().formattedDataSize(40000000, 1, QLocale::DataSizeSIFormat),
                             QLocale().formattedDataSize(16777216, 1, QLocale::DataSizeSIFormat),
                             QString::fromStdString(root + "/cache/mavrole/clipboard"))});
    remote.stop();
}

TEST_F(RemoteFilesTest, CopyFinishingAfterTheUserCopiedLeavesTheClipboardAlone) {
    auto &remote = make(false);
    remote.setSource(source);
    fake_leases::state().gated_entry = 0;
    remote.available("peer", manifest({{"a", 10, false}}));
    const std::string id = remote.current()->id;
    clipboard->write({{"text/plain;charset=utf-8", QByteArray("typed later")}});
    fake_leases::open_gate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_leases::closes().size() == 1; }, 10000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"delivered"});
    EXPECT_TRUE(fs::exists(pasted() + "/" + id + "/a"));
    EXPECT_EQ(clipboard_text(), QStringLiteral("typed later"));
    EXPECT_TRUE(clipboard_files().isEmpty());
}

TEST_F(RemoteFilesTest, NewOfferCancelsTheRunningCopy) {
    auto &remote = make(false);
    remote.setSource(source);
    fake_leases::state().piece = 1000;  // many reads, so the cancel lands between two
    fake_leases::state().gated_entry = 0;
    remote.available("peer", manifest({{"slow", 100000, false}}, 1));
    const std::string first = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(pasted() + "/" + first); }, 10000));
    remote.available("peer", manifest({{"fast", 10, false}}, 2));
    const std::string second = remote.current()->id;
    fake_leases::open_gate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_leases::closes().size() == 2; }, 10000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    fake_leases::state().piece = 200000;
    EXPECT_FALSE(fs::exists(pasted() + "/" + first));
    EXPECT_EQ(clipboard_files(), QStringList{QString::fromStdString(pasted() + "/" + second + "/fast")});
    auto closes = fake_leases::closes();
    std::sort(closes.begin(), closes.end());
    EXPECT_EQ(closes, (std::vector<std::string>{"cancelled", "delivered"}));
}

TEST_F(RemoteFilesTest, OlderPublishAnsweringLateChangesNothing) {
    auto &remote = make();
    remote.setSource(source);
    write_file(tool + "/out", root + "/mount/late\n");
    write_file(tool + "/delay", "0.5");
    remote.available("peer", manifest({{"big", (16u << 20) + 1, false}}, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 1; }, 10000));
    const std::string older = calls().front();
    fs::remove(tool + "/delay");
    remote.available("peer", manifest({{"small", 4, false}}, 2));
    const std::string second = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));
    // The older publish answers late: once it has, its answer is handed over below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto ended = calls("ended");
            return std::find(ended.begin(), ended.end(), older) != ended.end();
        },
        10000));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboard_files(), QStringList{QString::fromStdString(pasted() + "/" + second + "/small")});
}

TEST_F(RemoteFilesTest, WithdrawAllRetiresBothClipsAndDeletesEveryCopy) {
    leave_in_pasted("left-over", true);
    leave_in_pasted("stray", false);
    auto &remote = make();
    remote.withdrawAll();  // no clips: only the copies go
    EXPECT_TRUE(pasted_items().empty());
    EXPECT_TRUE(calls().empty());

    remote.setSource(source);
    write_file(tool + "/out", root + "/mount/w\n");
    remote.available("peer", manifest({{"p", (16u << 20) + 1, false}}, 1));
    const std::string published = remote.current()->id;
    remote.available("peer", manifest({{"c", 3, false}}, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));
    remote.withdrawAll();
    EXPECT_FALSE(remote.current());
    EXPECT_FALSE(remote.previous());
    EXPECT_FALSE(clips::clip_store::read(published, container));
    EXPECT_TRUE(pasted_items().empty());
    // The publish, then one signal for each retired clip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 3; }, 10000));
    QThreadPool::globalInstance()->waitForDone();
    auto seen = calls();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"publish " + published + " p", "signal", "signal"}));
}

TEST_F(RemoteFilesTest, StartClearsTheLastRunOnce) {
    leave_in_pasted("old-clip", true);
    clips::Clip stale;
    stale.id = "stale";
    stale.entries = {{"x", 1, false}};
    ASSERT_EQ(clips::clip_store::write(stale, container), 0);
    auto &remote = make();
    remote.setSource(source);
    // The domain an earlier run left mounted goes first: a publish waits for it.
    write_file(tool + "/delay", "0.5");
    write_file(tool + "/out", root + "/mount/x\n");
    remote.start();
    EXPECT_TRUE(pasted_items().empty());
    EXPECT_TRUE(clips::clip_store::ids(container).empty());
    struct stat st {};
    EXPECT_EQ(::lstat((container + "/files.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    remote.available("peer", manifest({{"big", (16u << 20) + 1, false}}));
    const std::string id = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 2; }, 10000));
    EXPECT_EQ(calls(), (std::vector<std::string>{"remove", "publish " + id + " big"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard_files().isEmpty(); }, 10000));

    leave_in_pasted("later", true);
    remote.start();
    EXPECT_EQ(pasted_items(), std::vector<std::string>{"later"});
}

TEST_F(RemoteFilesTest, StopEndsWhatTheRunStarted) {
    auto &remote = make();
    remote.setSource(source);
    remote.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 1; }, 10000));
    remote.available("peer", manifest({{"small", 3, false}}, 1));
    const std::string copied = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(pasted() + "/" + copied + "/small"); }, 10000));
    write_file(tool + "/out", root + "/mount/x\n");
    remote.available("peer", manifest({{"big", (16u << 20) + 1, false}}, 2));
    const std::string published = remote.current()->id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 2; }, 10000));
    ASSERT_TRUE(clips::clip_store::read(published, container));

    // No clip outlives the program: its copies, its manifests, its socket and its domain go.
    remote.stop();
    EXPECT_TRUE(pasted_items().empty());
    EXPECT_TRUE(clips::clip_store::ids(container).empty());
    EXPECT_FALSE(fs::exists(container + "/files.sock"));
    EXPECT_EQ(calls().back(), "remove");
    EXPECT_FALSE(remote.current());
    const auto runs = calls().size();
    remote.stop();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls().size(), runs);
}

// Quitting just after the start: the state question, which mounts the domain, is under way.
// The removal at exit comes after it, so no domain (and no provider) outlives the program.
TEST_F(RemoteFilesTest, TheRemovalAtExitWaitsForARunUnderWay) {
    auto &remote = make();
    write_file(tool + "/delay-status", "0.5");
    remote.start();
    remote.refreshExtension();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 2; }, 10000));
    remote.stop();
    EXPECT_EQ(calls("ended"), (std::vector<std::string>{"remove", "status", "remove"}));
}

}  // namespace
