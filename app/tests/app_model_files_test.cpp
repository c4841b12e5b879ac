// The model's clipboard and file events on a fake core: what sharing on and off does
// with a peer's clipboard and offers, the transfer list, the file extension state and
// the clipboard's files.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "i18n/catalog.h"
#include "mavrole_test/temp_dir.h"
#include "model/sim_prompt_presenter.h"
#include "model/store_keys.h"
#include "model_test.h"
#include "platform/session/sim_session.h"

using namespace model;

namespace {

namespace fs = std::filesystem;

struct FilesFixture : ModelTest {
    platform::SimSession session;
    SimPromptPresenter presenter;
    mavrole_test::TempDir temp{"mavrole-model-files"};
    std::string root;
    files::local_copy::SpaceProbe free_space;  // none: the real file system's
    std::string helper;                        // empty: one that is missing
    files::RemoteFiles::Clock now;             // none: the real clock

    void SetUp() override {
        ModelTest::SetUp();
        root = temp.str();
        ASSERT_FALSE(root.empty());
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    // Clipboard sharing on or off; the shared folder in the test's own folder, or none.
    void make(bool clipboard, bool container = false) {
        defaults.values.insert(keys::settings, QString::fromUtf8(clipboard ? R"({"clipboard":true})" : "{}"));
        files::RemoteFiles::Options options;
        if (container) {
            options.container = root + "/mavrole";
            ::mkdir(options.container->c_str(), 0700);
        }
        options.helper = files::DomainHelper(helper.empty() ? root + "/no-helper" : helper);
        if (free_space) options.free_space = free_space;
        if (now) options.now = now;
        Platform p = model_platform([] { return true; }, QStringLiteral("test"));
        p.remote_files = options;
        p.session = &session;
        model = std::make_unique<AppModel>(p);
        model->prompts().set_presenter(&presenter);
    }
    void setClipboardSharing(bool on) {
        change([on](AppSettings &s) { s.clipboard = on; });
    }
    static std::vector<std::uint64_t> numbers(const std::string &function) {
        std::vector<std::uint64_t> out;
        for (const auto &c : fake_core::calls())
            if (c.function == function) out.push_back(c.number);
        return out;
    }
    static QStringList clipboardFiles() {
        QStringList out;
        if (const QMimeData *d = QGuiApplication::clipboard()->mimeData(); d && d->hasUrls())
            for (const QUrl &u : d->urls()) out << u.toLocalFile();
        return out;
    }
};

}  // namespace

TEST_F(FilesFixture, SharingOffRefusesWhatComesInAndEndsWhatRuns) {
    make(false);
    EXPECT_FALSE(model->clipboardWatched());
    fake_core::reset();
    event(R"({"event":"clipboard","formats":[{"mime":"text/plain;charset=utf-8","data":"aGk="}]})");
    event(R"({"event":"files_offered","transfer":4,"peer_id":"p","count":1,"total_size":10})");
    event(R"({"event":"files_progress","transfer":5,"received":1})");
    event(R"({"event":"files_progress"})");
    event(
        R"({"event":"files_available","peer_id":"p","manifest":{"transfer":6,"entries":[{"path":"a","size":1,"dir":false}]}})");
    bridge::CoreBridge::wait_for_clipboard_queue();
    QCoreApplication::processEvents();
    EXPECT_EQ(texts("set_clipboard"), std::vector<std::string>{R"({"formats":[]})"});
    EXPECT_EQ(numbers("cancel_files"), (std::vector<std::uint64_t>{4, 5}));
    EXPECT_TRUE(numbers("accept_files").empty());
    EXPECT_FALSE(model->offeredFiles());
    EXPECT_TRUE(model->transfers().empty());
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("hi"));
}

TEST_F(FilesFixture, SharingOnWritesAPeersClipboardAndAcceptsOffersUpTo512Mebibytes) {
    make(true);
    EXPECT_TRUE(model->clipboardWatched());
    event(R"({"event":"clipboard","formats":[{"mime":"text/plain;charset=utf-8","data":"aGk="}]})");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hi"));

    fake_core::reset();
    event(R"({"event":"files_offered","transfer":1,"peer_id":"p","count":2,"total_size":536870912})");
    EXPECT_EQ(numbers("accept_files"), std::vector<std::uint64_t>{1});  // at once, no question
    event(R"({"event":"files_offered","transfer":2})");                 // no size: accepted
    event(R"({"event":"files_offered","transfer":3,"peer_id":"p","count":2,"total_size":536870913})");
    EXPECT_EQ(numbers("accept_files"), (std::vector<std::uint64_t>{1, 2}));  // 3 waits for its answer
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->id, QStringLiteral("file-3"));
    EXPECT_EQ(presenter.open->title, QStringLiteral("\u2068p\u2069 wants to send 2 files"));
    EXPECT_EQ(presenter.open->accept, QStringLiteral("Receive"));
    // A second offer under the same question is refused while the first waits.
    event(R"({"event":"files_offered","transfer":3,"peer_id":"p","count":2,"total_size":536870913})");
    event(R"({"event":"files_offered","transfer":4,"peer_id":"p","count":1,"total_size":900000000})");
    EXPECT_EQ(presenter.shown.size(), 1u);
    presenter.press(true);
    EXPECT_EQ(numbers("accept_files"), (std::vector<std::uint64_t>{1, 2, 3}));
    // The next question opens once the first is answered; declining it cancels the offer.
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->id, QStringLiteral("file-4"));
    presenter.press(false);
    EXPECT_EQ(numbers("cancel_files"), std::vector<std::uint64_t>{4});
    EXPECT_EQ(numbers("accept_files").size(), 3u);
    EXPECT_FALSE(presenter.open);
}

TEST_F(FilesFixture, APeerNamedLikeAPlaceholderLeavesTheQuestionIntact) {
    make(true);
    // Offered files and a clipboard's files over the size that asks, from peers whose
    // names are placeholders of the sentence they appear in.
    const char *names[] = {"%1", "%2", "%1%2", "%n"};
    std::uint32_t transfer = 20;
    const std::unique_ptr<QTranslator> english(i18n::install_catalog(QStringLiteral("en")));
    ASSERT_TRUE(english);
    for (const char *peer : names) {
        const QString shown = QChar(0x2068) + QString::fromLatin1(peer) + QChar(0x2069);
        event(std::string(R"({"event":"files_offered","transfer":)") + std::to_string(transfer) +
              R"(,"peer_id":")" + peer + R"(","count":3,"total_size":600000000})");
        ASSERT_TRUE(presenter.open);
        EXPECT_EQ(presenter.open->title, shown + QStringLiteral(" wants to send 3 files")) << peer;
        presenter.press(false);
        event(std::string(R"({"event":"files_available","peer_id":")") + peer +
              R"(","manifest":{"transfer":)" + std::to_string(transfer + 100) +
              R"(,"entries":[{"path":"big.bin","size":536870913,"dir":false}]}})");
        ASSERT_TRUE(presenter.open);
        EXPECT_EQ(presenter.open->title, shown + QStringLiteral(" copied 1 file")) << peer;
        presenter.press(false);
        ++transfer;
    }
}

TEST_F(FilesFixture, SharingOffOrAnEndedTransferWithdrawsItsQuestion) {
    make(true);
    fake_core::reset();
    event(R"({"event":"files_offered","transfer":9,"peer_id":"p","count":1,"total_size":600000000})");
    event(R"({"event":"pairing_requested","peer_id":"q","code":"123456"})");
    event(R"({"event":"files_offered","transfer":10,"peer_id":"p","count":1,"total_size":600000000})");
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->id, QStringLiteral("file-9"));
    setClipboardSharing(false);  // withdraws the file questions, answered no: the offers are cancelled
    EXPECT_TRUE(numbers("accept_files").empty());
    EXPECT_EQ(numbers("cancel_files"), (std::vector<std::uint64_t>{10, 9}));
    // The pairing question stays, and opens next.
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->id, QStringLiteral("pair-q"));
    presenter.press(true);

    // A transfer that fails takes its question down unanswered.
    setClipboardSharing(true);
    fake_core::reset();
    event(R"({"event":"files_offered","transfer":11,"peer_id":"p","count":1,"total_size":600000000})");
    ASSERT_TRUE(presenter.open);
    event(R"({"event":"files_failed","transfer":11,"peer_id":"p","reason_code":"cancelled"})");
    EXPECT_FALSE(presenter.open);
    EXPECT_TRUE(numbers("accept_files").empty());
    EXPECT_TRUE(numbers("cancel_files").empty());
}

TEST_F(FilesFixture, ALargeLocalCopyAsksInTheUsersLanguage) {
    make(true);
    QTranslator *english = i18n::install_catalog(QStringLiteral("en"));
    ASSERT_NE(english, nullptr);
    event(R"({"event":"files_available","peer_id":"peer-1","manifest":{"transfer":12,"entries":[
        {"path":"dir","size":0,"dir":true},{"path":"dir/big.bin","size":536870913,"dir":false}]}})");
    ASSERT_TRUE(presenter.open);
    EXPECT_TRUE(presenter.open->id.startsWith(QStringLiteral("file-clip-")));
    const std::string clip = presenter.open->id.mid(10).toStdString();
    EXPECT_EQ(presenter.open->title, QStringLiteral("\u2068peer-1\u2069 copied 1 file"));
    EXPECT_TRUE(presenter.open->message.contains(QStringLiteral("downloaded to this computer")))
        << presenter.open->message.toStdString();
    EXPECT_EQ(presenter.open->accept, QStringLiteral("Download"));
    EXPECT_EQ(presenter.open->cancel, QStringLiteral("Cancel"));
    QCoreApplication::removeTranslator(english);
    delete english;
    presenter.press(false);  // declined: nothing is copied
    QTest::qWait(100);
    EXPECT_FALSE(fs::exists(root + "/cache/mavrole/Pasted/" + clip));
    EXPECT_TRUE(clipboardFiles().isEmpty());
}

TEST_F(FilesFixture, TransferListFollowsProgressAndEnds) {
    make(true);
    event(R"({"event":"files_progress","transfer":7,"peer_id":"p","received":10,"sent":99,"total":100})");
    event(
        R"({"event":"files_sending","transfer":7,"peer_id":"p","name":"up","items":2,"sent":5,"total_size":50})");
    event(R"({"event":"files_receiving","transfer":7,"name":"down","count":3,"total_size":200})");
    ASSERT_EQ(model->transfers().size(), 2u);
    const auto &in = model->transfers()[0];
    EXPECT_EQ(in.id(), "in-7");
    EXPECT_EQ(in.peer_id, std::optional<std::string>("p"));
    EXPECT_EQ(in.name, "down");
    EXPECT_EQ(in.count, 3);
    EXPECT_EQ(in.done, 10u);  // "received" wins over "sent"
    EXPECT_EQ(in.total, 200u);
    const auto &out = model->transfers()[1];
    EXPECT_EQ(out.id(), "out-7");
    EXPECT_EQ(out.items, 2);
    EXPECT_EQ(out.done, 5u);

    model->setLastError(QStringLiteral("earlier"));
    // A lease our file server closed after serving it in full: done, no error.
    event(R"({"event":"files_send_ended","transfer":8,"reason":"delivered","reason_code":"done"})");
    EXPECT_EQ(model->lastError(), std::optional<QString>(QStringLiteral("earlier")));
    event(R"({"event":"files_send_ended","transfer":7,"reason_code":"cancelled"})");
    ASSERT_EQ(model->transfers().size(), 1u);
    EXPECT_EQ(model->transfers()[0].id(), "in-7");
    EXPECT_EQ(model->lastError(),
              std::optional<QString>(QStringLiteral("earlier")));  // no message: unchanged
    // The services above the model hear of the received files, with the peer's name.
    QSignalSpy received(model.get(), &AppModel::filesReceived);
    event(R"({"event":"files_received","transfer":7,"peer_id":"p"})");
    EXPECT_TRUE(model->transfers().empty());
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received[0][0].toString(), QStringLiteral("p"));
    EXPECT_EQ(received[0][1].toStringList(), QStringList());

    event(R"({"event":"files_not_shared","reason_code":"too_many_files"})");
    EXPECT_EQ(
        model->lastError(),
        std::optional<QString>(QStringLiteral(
            "Too many files were copied, so they were not shared. Compress them first, then copy again.")));
    event(R"({"event":"files_not_shared","reason_code":"cancelled"})");
    EXPECT_FALSE(model->lastError());
}

TEST_F(FilesFixture, OfferedFilesBecomeALocalCopyOnTheClipboard) {
    make(true);
    event(R"({"event":"files_available","peer_id":"peer-1","manifest":{"transfer":12,"entries":[
        {"path":"dir","size":0,"dir":true},{"path":"dir/a.txt","size":300000,"dir":false}]}})");
    ASSERT_TRUE(model->offeredFiles());
    const std::string id = model->offeredFiles()->id;
    EXPECT_EQ(model->offeredFiles()->peer, "peer-1");
    EXPECT_EQ(model->offeredFiles()->transfer, 12u);
    ASSERT_TRUE(QTest::qWaitFor([] { return !clipboardFiles().isEmpty(); }));
    const std::string folder = root + "/cache/mavrole/Pasted/" + id + "/dir";
    EXPECT_EQ(clipboardFiles(), QStringList{QString::fromStdString(folder)});
    EXPECT_EQ(fs::file_size(folder + "/a.txt"), 300000u);
    // The files on the clipboard are ours: nothing of them goes back to the core.
    fake_core::reset();
    QTest::qWait(600);
    bridge::CoreBridge::wait_for_clipboard_queue();
    QCoreApplication::processEvents();
    EXPECT_TRUE(texts("set_clipboard").empty());

    // Turning sharing off withdraws the clips and their copies.
    event(R"({"event":"files_progress","transfer":3,"received":1})");
    setClipboardSharing(false);
    EXPECT_FALSE(model->clipboardWatched());
    EXPECT_FALSE(model->offeredFiles());
    EXPECT_FALSE(fs::exists(root + "/cache/mavrole/Pasted/" + id));
    EXPECT_EQ(numbers("cancel_files"), std::vector<std::uint64_t>{3});
    // The empty clipboard reaches the core from the clipboard queue, at its own time.
    bridge::CoreBridge::wait_for_clipboard_queue();
    auto calls = fake_core::call_names();
    std::erase(calls, "set_clipboard");
    EXPECT_EQ(calls.back(), "revoke_file_streams");
    EXPECT_EQ(texts("set_clipboard"), std::vector<std::string>{R"({"formats":[]})"});
}

// The core tells every data link's end; the log names only files that were on offer here.
TEST_F(FilesFixture, AFilesLineOnlyForFilesThatWereOnOfferHere) {
    static QStringList lines;
    lines.clear();
    const auto previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtInfoMsg && text.contains(QStringLiteral("no longer available"))) lines << text;
        });
    make(true);
    const auto offer = [&](const char *peer) {
        event(std::string(R"({"event":"files_available","peer_id":")") + peer +
              R"(","manifest":{"transfer":3,"entries":[{"path":"a.txt","size":1,"dir":false}]}})");
    };
    const auto gone = [&](const char *peer) {
        event(std::string(R"({"event":"files_unavailable","peer_id":")") + peer + R"("})");
    };
    struct Case {
        const char *name;
        std::function<void()> before;
        const char *peer;
        QStringList expected;
    } cases[] = {
        {"a link that carried text alone", [] {}, "peer-1", {}},
        {"files on offer",
         [&] { offer("peer-1"); },
         "peer-1",
         {"files copied on peer-1 no longer available"}},
        {"told a second time", [] {}, "peer-1", {}},
        {"another peer's files on offer", [&] { offer("peer-2"); }, "peer-1", {}},
        {"withdrawn when sharing went off",
         [&] {
             setClipboardSharing(false);
             setClipboardSharing(true);
         },
         "peer-2",
         {}},
    };
    for (const auto &c : cases) {
        c.before();
        lines.clear();
        gone(c.peer);
        EXPECT_EQ(lines, c.expected) << c.name;
    }
    qInstallMessageHandler(previous);
}

TEST_F(FilesFixture, ALocalCopyWithoutRoomIsTheLastError) {
    free_space = [](const std::string &) {
        return std::optional<files::local_copy::Space>({1u << 20, 4096, 1u << 30, std::nullopt});
    };
    make(true);
    event(R"({"event":"files_available","peer_id":"peer-1","manifest":{"transfer":4,"entries":[
        {"path":"a.bin","size":5000000,"dir":false}]}})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->lastError().has_value(); }));
    EXPECT_TRUE(model->lastError()->startsWith(QStringLiteral("Not enough disk space")))
        << model->lastError()->toStdString();
    EXPECT_TRUE(clipboardFiles().isEmpty());
    EXPECT_FALSE(fs::exists(root + "/cache/mavrole/Pasted/" + model->offeredFiles()->id));
}

TEST_F(FilesFixture, ExtensionStateAndFileServerFollowTheCore) {
    make(true, true);
    QSignalSpy changed(model.get(), &AppModel::fileDomainChanged);
    // The helper is missing here: the state settles on unavailable once.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->fileDomain() == files::FileDomain::unavailable; }));
    model->openFileDomainSettings();
    model->refreshFileDomain();
    QTest::qWait(100);
    EXPECT_EQ(changed.count(), 1);
    const std::string socket = root + "/mavrole/files.sock";
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    model->shutdown();
    EXPECT_NE(::lstat(socket.c_str(), &st), 0);
    EXPECT_FALSE(model->clipboardWatched());
}

// Coming to the front asks the helper for the extension's state again (at most every
// 3 s), until shutdown.
TEST_F(FilesFixture, ActivationRefreshesTheExtensionStateUntilShutdown) {
    const std::string status = root + "/status";
    const auto answer = [&](const char *code) { std::ofstream(status) << code; };
    helper = root + "/helper";
    std::ofstream(helper) << "#!/bin/sh\nexit $(cat '" << status << "')\n";
    fs::permissions(helper, fs::perms::owner_all);
    auto at = std::chrono::steady_clock::now();
    now = [&] { return at; };
    answer("3");
    make(true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->fileDomain() == files::FileDomain::disabled; }));

    answer("0");
    session.activate();  // the last answer is recent
    QTest::qWait(200);
    EXPECT_EQ(model->fileDomain(), files::FileDomain::disabled);
    at += std::chrono::seconds(4);
    session.activate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->fileDomain() == files::FileDomain::enabled; }));

    model->shutdown();
    answer("3");
    at += std::chrono::seconds(4);
    session.activate();
    QTest::qWait(300);
    EXPECT_EQ(model->fileDomain(), files::FileDomain::enabled);
}
