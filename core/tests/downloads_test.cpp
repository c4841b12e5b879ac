// Whole-file transfers in one runtime: a peer's offer downloaded through the disk-writer
// thread into the download folder, and this device's offer served to a peer.
#include "files_fixture.h"
#include "test_support.h"

namespace {

using namespace files_test;
using namespace std::chrono_literals;

class Downloads : public OfferedFiles {
protected:
    void offered(const files::Manifest &manifest, const Peer &by) {
        offer_files(by, manifest.encode(), ++clipboard_transfer);
    }
    void offered(const files::Manifest &manifest) { offered(manifest, p); }

    void chunk(std::uint32_t transfer, std::uint32_t entry, std::uint64_t offset, const std::string &bytes,
               std::optional<Peer> by = std::nullopt) {
        from(by ? *by : p, protocol::FileChunk{transfer, entry, offset, Bytes(bytes.begin(), bytes.end())});
    }

    std::vector<std::uint32_t> requested() {
        std::vector<std::uint32_t> out;
        for (auto &r : only<protocol::FileRequest>(control_of(p))) out.push_back(r.entry);
        return out;
    }

    bool partial_left() {
        for (auto &e : std::filesystem::recursive_directory_iterator(downloads.path()))
            if (e.path().filename().string().ends_with(".partial")) return true;
        return false;
    }

    static files::Manifest manifest_of(std::uint32_t transfer, std::vector<files::Entry> entries) {
        files::Manifest m{transfer, 0, std::move(entries)};
        for (auto &e : m.entries) m.total_size += e.size;
        return m;
    }

    std::uint32_t clipboard_transfer = 0;
};

TEST_F(Downloads, AcceptedOfferLandsFileByFileAndBecomesTheClipboard) {
    std::filesystem::create_directories(downloads.path() / "photos");  // taken: the offer lands beside it
    const std::string big(70'000, 'x');
    auto m = manifest_of(5, {{"photos", 0, true},
                             {"photos/a.jpg", big.size(), false},
                             {"photos/empty", 0, false},
                             {"grüß a.txt", 5, false}});
    offered(m);
    auto offers = events_named("files_offered");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["count"], 3);
    EXPECT_EQ(offers[0]["items"], 2);
    EXPECT_TRUE(events_named("clipboard").empty());  // the text waits for the files

    // A chunk before acceptance, or another number, changes nothing.
    chunk(5, 1, 0, "x");
    rt->accept_files(6);
    EXPECT_TRUE(events_named("files_receiving").empty());
    rt->accept_files(5);
    EXPECT_EQ(events_named("files_receiving").size(), 1u);
    EXPECT_EQ(requested(), std::vector<std::uint32_t>{1});

    chunk(5, 3, 0, "hello");  // not the current file: ignored
    chunk(5, 1, 0, big.substr(0, 65'536));
    EXPECT_TRUE(requested().empty());
    chunk(5, 1, 65'536, big.substr(65'536));
    // The empty file needs no request; the next file does.
    EXPECT_EQ(requested(), std::vector<std::uint32_t>{3});
    EXPECT_EQ(events_named("files_progress").back()["received"], 70'000);
    chunk(5, 3, 0, "hello");
    ASSERT_TRUE(wait_for("files_received"));

    const auto root = downloads.path() / "photos (1)";
    EXPECT_EQ(read_file(root / "a.jpg"), big);
    EXPECT_TRUE(std::filesystem::exists(root / "empty"));
    EXPECT_EQ(read_file(downloads.path() / "grüß a.txt"), "hello");
    EXPECT_FALSE(partial_left());
    auto received = events_named("files_received").at(0);
    EXPECT_EQ(received["paths"], (Json{root.string(), (downloads.path() / "grüß a.txt").string()}));
    auto progress = events_named("files_progress");
    EXPECT_EQ(progress.back()["received"], 70'005);

    auto clip = events_named("clipboard");
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0]["transfer"], 5);
    ASSERT_EQ(clip[0]["formats"].size(), 2u);
    EXPECT_EQ(clip[0]["formats"][0]["mime"], "text/uri-list");
    auto data = clipboard::base64_decode(clip[0]["formats"][0]["data"].get<std::string>());
    ASSERT_TRUE(data.ok());
    const std::string text(data->begin(), data->end());
    const std::string folder = downloads.path().string();
    EXPECT_EQ(text, "file://" + folder + "/photos%20%281%29\r\nfile://" + folder + "/gr%C3%BC%C3%9F%20a.txt");
}

TEST_F(Downloads, BadChunksEndTheDownloadAndTellThePeer) {
    auto m = manifest_of(9, {{"f", 100'000, false}});
    const std::vector<std::tuple<std::uint64_t, std::size_t, std::string>> cases = {
        {10, 10, "file chunk out of order"},
        {0, 100'001, "file larger than announced"},
    };
    for (const auto &[offset, length, reason] : cases) {
        clear_events();
        offered(m);
        rt->accept_files(9);
        control_of(p);
        chunk(9, 0, offset, std::string(length, 'y'));
        auto ends = only<protocol::TransferEnd>(control_of(p));
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].reason, reason);
        // The failure is reported once the writer has stopped and removed its file.
        ASSERT_TRUE(wait_for("files_failed")) << reason;
        EXPECT_EQ(events_named("files_failed").at(0)["reason"], reason);
        EXPECT_FALSE(partial_left());
        EXPECT_FALSE(rt->transfers().download());
    }
}

TEST_F(Downloads, CancelReplaceAndFoldersOnly) {
    auto m = manifest_of(3, {{"a", 10, false}});
    offered(m);
    rt->cancel_files(3);
    EXPECT_EQ(only<protocol::TransferEnd>(control_of(p)).at(0).reason, "cancelled");
    EXPECT_EQ(events_named("files_failed").at(0)["reason"], "cancelled");  // no writer: at once

    offered(m);
    offered(manifest_of(4, {{"b", 10, false}}));
    EXPECT_EQ(only<protocol::TransferEnd>(control_of(p)).at(0).reason, "replaced by a newer copy");
    EXPECT_EQ(events_named("files_failed").back()["reason"], "replaced by a newer copy");
    EXPECT_EQ(rt->transfers().download()->manifest.transfer, 4u);

    // Folders only: created on acceptance, received at once, no progress.
    clear_events();
    offered(manifest_of(8, {{"x", 0, true}, {"x/y", 0, true}}));
    rt->accept_files(8);
    EXPECT_TRUE(std::filesystem::is_directory(downloads.path() / "x" / "y"));
    EXPECT_EQ(events_named("files_received").size(), 1u);
    EXPECT_TRUE(events_named("files_progress").empty());
    // The clipboard was replaced by that offer itself, so it is still current.
    EXPECT_EQ(events_named("clipboard").size(), 1u);

    // A local copy during the download: the files arrive, the clipboard stays as it is.
    clear_events();
    offered(manifest_of(9, {{"z", 0, true}}));
    rt->set_clipboard(clipboard::Clipboard{{{"text/plain", Bytes{'l'}}}});
    rt->accept_files(9);
    EXPECT_EQ(events_named("files_received").size(), 1u);
    EXPECT_TRUE(events_named("clipboard").empty());
}

TEST_F(Downloads, ReportsTheNamesTheFilesGot) {
    offered(manifest_of(5, {{"a.txt", 3, false}, {"b", 0, false}}));
    rt->accept_files(5);
    // Both names are taken after the offer came: the files land beside them.
    write_file(downloads.path() / "a.txt", "not received");
    write_file(downloads.path() / "b", "");
    chunk(5, 0, 0, "new");
    ASSERT_TRUE(wait_for("files_received"));
    const auto a = downloads.path() / "a (1).txt";
    const auto b = downloads.path() / "b (1)";
    EXPECT_EQ(read_file(a), "new");
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_EQ(read_file(downloads.path() / "a.txt"), "not received");
    EXPECT_EQ(events_named("files_received").at(0)["paths"], (Json{a.string(), b.string()}));
    auto clip = events_named("clipboard");
    ASSERT_EQ(clip.size(), 1u);
    auto data = clipboard::base64_decode(clip[0]["formats"][0]["data"].get<std::string>());
    ASSERT_TRUE(data.ok());
    const std::string folder = downloads.path().string();
    EXPECT_EQ(std::string(data->begin(), data->end()),
              "file://" + folder + "/a%20%281%29.txt\r\nfile://" + folder + "/b%20%281%29");
}

TEST_F(Downloads, NamesLandWithoutDirectionControls) {
    // "invoice<RLO>fdp.exe" would read as "invoiceexe.pdf" in a file manager.
    offered(manifest_of(6, {{"invoice\u202Efdp.exe", 2, false}, {"\u2067dir/\u200Fin.txt", 1, false}}));
    rt->accept_files(6);
    chunk(6, 0, 0, "ab");
    chunk(6, 1, 0, "c");
    ASSERT_TRUE(wait_for("files_received"));
    const auto exe = downloads.path() / "invoicefdp.exe";
    const auto inner = downloads.path() / "dir" / "in.txt";
    EXPECT_EQ(read_file(exe), "ab");
    EXPECT_EQ(read_file(inner), "c");
    EXPECT_EQ(events_named("files_received").at(0)["paths"],
              (Json{exe.string(), (downloads.path() / "dir").string()}));
}

TEST_F(Downloads, EndedDownloadLeavesNoEmptyFolders) {
    const auto tree = [](std::uint32_t transfer) {
        return manifest_of(transfer, {{"top", 0, true},
                                      {"top/sub", 0, true},
                                      {"top/sub/f", 10, false},
                                      {"top/g", 4, false},
                                      {"top/h", 10, false}});
    };
    // Cancelled while its first file is written.
    offered(tree(3));
    rt->accept_files(3);
    ASSERT_TRUE(std::filesystem::is_directory(downloads.path() / "top" / "sub"));
    chunk(3, 2, 0, "12345");
    rt->cancel_files(3);
    ASSERT_TRUE(wait_for("files_failed"));
    EXPECT_FALSE(std::filesystem::exists(downloads.path() / "top"));

    // Failed after a file was complete: the file stays, with the folder holding it.
    clear_events();
    offered(tree(4));
    rt->accept_files(4);
    chunk(4, 2, 0, "0123456789");
    ASSERT_TRUE(test_support::eventually(
        [&] { return std::filesystem::exists(downloads.path() / "top" / "sub" / "f"); }));
    chunk(4, 3, 2, "cd");
    ASSERT_TRUE(wait_for("files_failed"));
    EXPECT_EQ(events_named("files_failed").at(0)["reason"], "file chunk out of order");
    EXPECT_EQ(read_file(downloads.path() / "top" / "sub" / "f"), "0123456789");
    EXPECT_FALSE(partial_left());

    // An offer never accepted made nothing, and takes nothing away.
    clear_events();
    offered(manifest_of(5, {{"mine", 0, true}, {"mine/x", 1, false}}));
    std::filesystem::create_directories(downloads.path() / "mine");
    rt->cancel_files(5);
    EXPECT_TRUE(std::filesystem::is_directory(downloads.path() / "mine"));
}

TEST_F(Downloads, OffersNestedDeeperThanOffersMayBeAreRefused) {
    const auto nested = [](std::uint32_t transfer, std::size_t depth) {
        std::vector<files::Entry> entries;
        std::string path = "d";
        entries.push_back({path, 0, true});
        for (std::size_t i = 1; i < depth; ++i) entries.push_back({path += "/d", 0, true});
        entries.push_back({path + "/f", 1, false});
        return manifest_of(transfer, entries);
    };
    // A file at depth 32 is as deep as an offer goes; one more level is refused whole.
    offered(nested(1, files::max_depth));
    EXPECT_EQ(events_named("files_offered").size(), 1u);
    rt->cancel_files(1);
    offered(nested(2, files::max_depth + 1));
    EXPECT_EQ(events_named("files_offered").size(), 1u);
    EXPECT_FALSE(rt->transfers().download());
    EXPECT_FALSE(std::filesystem::exists(downloads.path() / "d"));
}

TEST_F(Downloads, SessionEndEndsTheDownload) {
    offered(manifest_of(3, {{"a", 10, false}}));
    rt->accept_files(3);
    rt->close_session(p.session.id, "heartbeat timeout", false);
    ASSERT_TRUE(wait_for("files_failed"));
    EXPECT_EQ(events_named("files_failed").at(0)["reason"], "heartbeat timeout");
    EXPECT_FALSE(partial_left());
}

class AutoAccept : public Downloads {
protected:
    void configure() override {
        config.on_demand_files = false;
        config.max_auto_receive_bytes = 100;
    }
};

TEST_F(AutoAccept, UpToTheLimit) {
    offered(manifest_of(1, {{"a", 100, false}}));
    EXPECT_EQ(events_named("files_receiving").size(), 1u);
    EXPECT_EQ(requested(), std::vector<std::uint32_t>{0});
    offered(manifest_of(2, {{"a", 101, false}}));
    EXPECT_EQ(events_named("files_offered").size(), 1u);
    EXPECT_TRUE(requested().empty());
}

class Uploads : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        write_file(source.path() / "d" / "big", std::string(65'537, 'q'));
        write_file(source.path() / "d" / "small", "abc");
        copy_files({source.path() / "d"});
        p = peer("p-peer");
        share_with(p);
        transfer = rt->transfers().local_offer()->manifest.transfer;
        clear_events();
    }

    std::vector<std::string> refusals() {
        std::vector<std::string> out;
        for (auto &e : only<protocol::TransferEnd>(control_of(p))) out.push_back(e.reason);
        return out;
    }

    Peer p;
    std::uint32_t transfer = 0;
};

TEST_F(Uploads, StreamsRequestedFilesAndReportsTheEnd) {
    // Entries: d, d/big, d/small.
    from(p, protocol::FileRequest{transfer, 1, 0});
    auto chunks = only<protocol::FileChunk>(data_of(p));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].data.size(), 65'536u);
    EXPECT_EQ(chunks[1].offset, 65'536u);
    EXPECT_EQ(chunks[1].data.size(), 1u);
    EXPECT_EQ(events_named("files_sending").back()["sent"], 65'537);
    EXPECT_TRUE(events_named("files_send_ended").empty());

    // At the end of the last file: nothing to send, and the transfer is done.
    from(p, protocol::FileRequest{transfer, 2, 3});
    EXPECT_TRUE(data_of(p).empty());
    EXPECT_EQ(events_named("files_sending").back()["sent"], 65'540);
    EXPECT_EQ(events_named("files_send_ended").at(0)["reason"], "done");

    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::string>> refused = {
        {transfer + 1, 1, 0, "files are no longer on the clipboard"},
        {transfer, 0, 0, "entry is a folder"},
        {transfer, 5, 0, "no such entry"},
        {transfer, 2, 4, "offset past the end"},
    };
    for (const auto &[t, entry, offset, reason] : refused) {
        from(p, protocol::FileRequest{t, entry, offset});
        EXPECT_EQ(refusals(), std::vector<std::string>{reason}) << reason;
    }
    write_file(source.path() / "d" / "small", "abcd");
    from(p, protocol::FileRequest{transfer, 2, 0});
    EXPECT_EQ(refusals(), std::vector<std::string>{"file changed since it was copied"});
}

TEST_F(Uploads, CancelledUploadSendsNothingMore) {
    std::vector<std::function<void()>> held;
    run_blocking = [&](std::function<void()> job) { held.push_back(std::move(job)); };
    from(p, protocol::FileRequest{transfer, 1, 0});
    rt->cancel_files(transfer);
    EXPECT_EQ(refusals(), std::vector<std::string>{"cancelled"});
    EXPECT_EQ(events_named("files_send_ended").at(0)["reason"], "cancelled");
    // The file's read, and the next file's read ahead.
    ASSERT_EQ(held.size(), 2u);
    for (std::size_t i = 0; i < held.size(); ++i) std::exchange(held[i], nullptr)();
    EXPECT_TRUE(data_of(p).empty());
    EXPECT_EQ(events_named("files_send_ended").size(), 1u);

    // The peer's own end of the transfer ends the upload once, with its reason.
    from(p, protocol::FileRequest{transfer, 1, 0});
    from(p, protocol::TransferEnd{transfer, "stopped by peer"});
    from(p, protocol::TransferEnd{transfer, "stopped by peer"});
    auto ended = events_named("files_send_ended");
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1]["reason"], "stopped by peer");
}

TEST_F(Uploads, WaitingForRoomHoldsNoPoolThread) {
    // A peer that stops reading its data link: the upload waits for room on the data queue
    // (4 chunks) between short reads, and the pool's threads stay free.
    const std::string content = std::string(6 * 65'536, 'a') + "tail";
    write_file(source.path() / "e" / "long", content);
    copy_files({source.path() / "e" / "long"});
    share_with(p);
    transfer = rt->transfers().local_offer()->manifest.transfer;
    HeldPool pool;
    run_blocking = pool.runner();
    from(p, protocol::FileRequest{transfer, 0, 0});
    std::string received;
    for (int round = 0; round < 4 && !pool.jobs.empty(); ++round) {
        if (!pool.run_all()) {
            rt->cancel_files(transfer);  // lets the stuck job go
            FAIL() << "a pool job waited for the peer";
        }
        EXPECT_TRUE(pool.jobs.empty());
        auto queued = only<protocol::FileChunk>(data_of(p));
        for (auto &c : queued) {
            EXPECT_EQ(c.offset, received.size());
            received.append(c.data.begin(), c.data.end());
        }
    }
    EXPECT_EQ(received, content);
    EXPECT_EQ(events_named("files_send_ended").at(0)["reason"], "done");
}

TEST_F(Uploads, RequestsOnOneLinkQueueOneFileJob) {
    HeldPool pool;
    run_blocking = pool.runner();
    for (int i = 0; i < 50; ++i) from(p, protocol::FileRequest{transfer, 1, 0});
    // File work takes two pool threads at most; of the replaced uploads nothing waits but
    // the newest one's read and its read ahead.
    EXPECT_EQ(pool.jobs.size(), 2u);
    EXPECT_EQ(rt->file_lane().waiting(), 2u);
    ASSERT_TRUE(pool.run_all());
    auto chunks = only<protocol::FileChunk>(data_of(p));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].offset, 65'536u);
    EXPECT_EQ(events_named("files_sending").back()["sent"], 65'537);
}

TEST_F(Uploads, FileSwappedOrChangedAfterTheRequestIsNotSent) {
    namespace fs = std::filesystem;
    const fs::path big = source.path() / "d" / "big";
    const auto stamp = fs::last_write_time(big);
    HeldPool pool;
    run_blocking = pool.runner();

    // Replaced by a link to a file of the same size and time after the request was checked.
    from(p, protocol::FileRequest{transfer, 1, 0});
    write_file(source.path() / "other", std::string(65'537, 's'));
    fs::last_write_time(source.path() / "other", stamp);
    fs::rename(big, source.path() / "kept");
    fs::create_symlink(source.path() / "other", big);
    ASSERT_TRUE(pool.run_all());
    EXPECT_TRUE(only<protocol::FileChunk>(data_of(p)).empty());
    ASSERT_EQ(refusals().size(), 1u);
    EXPECT_EQ(events_named("files_send_ended").size(), 1u);
    fs::remove(big);
    fs::rename(source.path() / "kept", big);
    fs::last_write_time(big, stamp);
    clear_events();

    // Rewritten between its first and its last chunk.
    from(p, protocol::FileRequest{transfer, 1, 0});
    ASSERT_TRUE(pool.run_one());
    write_file(big, std::string(65'537, 'r'));
    fs::last_write_time(big, stamp + std::chrono::seconds(1));
    ASSERT_TRUE(pool.run_all());
    EXPECT_EQ(only<protocol::FileChunk>(data_of(p)).size(), 1u);
    EXPECT_EQ(refusals(), std::vector<std::string>{"file changed since it was copied"});
    EXPECT_EQ(events_named("files_send_ended").at(0)["reason"], "file changed since it was copied");
}

TEST_F(Uploads, NextFileIsAnsweredOnTheReadLoopWhileItIsStillOffered) {
    // Entries: d, d/big, d/small. The first request goes through the main loop; the pool
    // reads d/small ahead, and the read loop answers the request for it alone.
    HeldPool pool;
    run_blocking = pool.runner();
    const auto serve = [&](std::uint32_t entry, std::uint64_t offset = 0) {
        return p.link.shortcut->serve(protocol::FileRequest{transfer, entry, offset});
    };
    from(p, protocol::FileRequest{transfer, 1, 0});
    ASSERT_EQ(pool.jobs.size(), 2u);
    ASSERT_TRUE(pool.run_all());
    EXPECT_EQ(only<protocol::FileChunk>(data_of(p)).size(), 2u);
    EXPECT_FALSE(serve(1));
    EXPECT_FALSE(serve(2, 1));
    EXPECT_TRUE(serve(2));
    auto chunks = only<protocol::FileChunk>(data_of(p));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(std::string(chunks[0].data.begin(), chunks[0].data.end()), "abc");
    EXPECT_EQ(events_named("files_sending").back()["sent"], 65'540);
    EXPECT_EQ(events_named("files_send_ended").at(0)["reason"], "done");
    EXPECT_FALSE(serve(2));  // nothing after the last file

    // Asked for before the read ahead ran: the pool's read sends it. A cancel meanwhile
    // ends that upload once, and its read sends nothing.
    for (bool cancel : {false, true}) {
        clear_events();
        from(p, protocol::FileRequest{transfer, 1, 0});
        ASSERT_TRUE(pool.run_one());
        data_of(p);
        ASSERT_TRUE(serve(2));
        EXPECT_TRUE(data_of(p).empty());
        if (cancel) {
            rt->cancel_files(transfer);
            EXPECT_EQ(refusals(), std::vector<std::string>{"cancelled"});
        }
        ASSERT_TRUE(pool.run_all());
        EXPECT_EQ(only<protocol::FileChunk>(data_of(p)).size(), cancel ? 0u : 1u) << cancel;
        auto ended = events_named("files_send_ended");
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0]["reason"], cancel ? "cancelled" : "done");
    }

    // Changed before its read ahead: refused as the main loop would, without an event.
    clear_events();
    from(p, protocol::FileRequest{transfer, 1, 0});
    ASSERT_TRUE(pool.run_one());
    write_file(source.path() / "d" / "small", "abcd");
    ASSERT_TRUE(pool.run_all());
    data_of(p);
    ASSERT_TRUE(serve(2));
    EXPECT_TRUE(data_of(p).empty());
    EXPECT_EQ(refusals(), std::vector<std::string>{"file changed since it was copied"});
    EXPECT_TRUE(events_named("files_send_ended").empty());

    // A new clipboard: the old offer's files go through the main loop, which refuses them.
    run_blocking = nullptr;  // the pool's work runs at once from here
    write_file(source.path() / "d" / "small", "abc");
    copy_files({source.path() / "d"});
    share_with(p);
    const auto old = transfer;
    transfer = rt->transfers().local_offer()->manifest.transfer;
    from(p, protocol::FileRequest{transfer, 1, 0});
    copy_files({source.path() / "d" / "big"});
    EXPECT_FALSE(serve(2));
    from(p, protocol::FileRequest{old, 2, 0});
    EXPECT_EQ(refusals(), std::vector<std::string>{"files are no longer on the clipboard"});
}

}  // namespace
