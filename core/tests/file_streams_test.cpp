// Remote-file streams in one runtime: the owner's side serving a peer's leases on the
// local offer, and the reader's side serving the application's leases on a peer's offer.
#include <limits>

#include "files_fixture.h"
#include "runtime/file_streams/stream_leases.h"

namespace {

using namespace files_test;
using namespace std::chrono_literals;

std::string bytes_of(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

class StreamOwner : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        write_file(source.path() / "docs" / "b.txt", bytes_of(300'000));
        write_file(source.path() / "docs" / "a.txt", "alpha");
        copy_files({source.path() / "docs"});
        ASSERT_TRUE(rt->transfers().local_offer());
        p = peer("p-peer");
        share_with(p);
        transfer = rt->transfers().local_offer()->manifest.transfer;
        clear_events();
    }

    // Opens a lease and answers what the owner sent back.
    std::string open(std::uint64_t lease, std::optional<Peer> who = std::nullopt) {
        const Peer &by = who ? *who : p;
        from(by, protocol::StreamOpen{transfer, lease});
        auto answers = only<protocol::StreamOpenResult>(control_of(by));
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? "(none)" : answers.back().reason;
    }

    protocol::StreamReadResult read(std::uint64_t lease, std::uint32_t entry, std::uint64_t offset,
                                    std::uint32_t length) {
        from(p, protocol::StreamRead{lease, 99, entry, offset, length});
        auto answers = only<protocol::StreamReadResult>(data_of(p));
        auto refused = only<protocol::StreamReadResult>(control_of(p));
        answers.insert(answers.end(), refused.begin(), refused.end());
        EXPECT_EQ(answers.size(), 1u);
        pump();
        return answers.empty() ? protocol::StreamReadResult{} : answers.back();
    }

    Peer p;
    std::uint32_t transfer = 0;
};

TEST_F(StreamOwner, ServesRangesAndReportsProgressInAnyOrder) {
    ASSERT_EQ(open(1), "");
    auto sending = events_named("files_sending");
    ASSERT_EQ(sending.size(), 1u);
    EXPECT_EQ(sending[0]["sent"], 0);
    EXPECT_EQ(sending[0]["total"], 300'005);
    EXPECT_EQ(sending[0]["name"], "docs");
    EXPECT_EQ(sending[0]["count"], 2);
    const auto job = sending[0]["transfer"];
    EXPECT_NE(job, transfer);

    // Entries: docs, docs/a.txt, docs/b.txt. Reading b from its end backwards counts
    // each range as it is served.
    auto tail = read(1, 2, 262'144, 262'144);
    EXPECT_EQ(tail.reason, "");
    EXPECT_EQ(std::string(tail.data.begin(), tail.data.end()), bytes_of(300'000).substr(262'144));
    advance(300ms);
    auto head = read(1, 2, 0, 1000);
    EXPECT_EQ(head.data.size(), 1000u);
    EXPECT_EQ(events_named("files_sending").back()["sent"], 1000 + 300'000 - 262'144);

    EXPECT_EQ(read(1, 2, 300'000, 10).data.size(), 0u);  // at the end: no bytes, no error
    const std::vector<std::pair<std::uint32_t, std::string>> refusals = {
        {0, "invalid file read"},  // a folder
        {7, "no such file"},
    };
    for (const auto &[entry, reason] : refusals) EXPECT_EQ(read(1, entry, 0, 10).reason, reason) << entry;
    EXPECT_EQ(read(2, 1, 0, 10).reason, "file operation ended");

    // A file changed after it was copied is never served.
    write_file(source.path() / "docs" / "a.txt", "alphabet");
    EXPECT_EQ(read(1, 1, 0, 10).reason, "file changed since it was copied");
}

TEST_F(StreamOwner, RefusesOpensByOfferDuplicateAndLimit) {
    from(p, protocol::StreamOpen{transfer + 1, 1});
    EXPECT_EQ(only<protocol::StreamOpenResult>(control_of(p)).at(0).reason,
              "files are no longer on the clipboard");

    // A peer that was never sent the snapshot may not read the offer.
    auto q = peer("q-peer");
    EXPECT_EQ(open(1, q), "files are no longer on the clipboard");

    ASSERT_EQ(open(1), "");
    EXPECT_EQ(open(1), "duplicate file operation");
    for (std::uint64_t lease = 2; lease <= 16; ++lease) ASSERT_EQ(open(lease), "") << lease;
    EXPECT_EQ(open(1), "duplicate file operation");  // the duplicate check comes first
    EXPECT_EQ(open(17), "too many file operations");
    EXPECT_TRUE(events_named("files_send_ended").empty());
}

TEST_F(StreamOwner, LeaseOutlivesTheClipboardUntilItExpires) {
    ASSERT_EQ(open(1), "");
    rt->set_clipboard(clipboard::Clipboard{{{"text/plain", Bytes{'x'}}}});
    // The peer hears that the offer is gone; new opens fail, the lease still reads.
    auto withdrawn = only<protocol::OfferWithdrawn>(control_of(p));
    ASSERT_EQ(withdrawn.size(), 1u);
    EXPECT_EQ(withdrawn[0].transfer, transfer);
    EXPECT_EQ(open(2), "files are no longer on the clipboard");
    EXPECT_EQ(read(1, 1, 0, 5).data, (Bytes{'a', 'l', 'p', 'h', 'a'}));

    advance(900s);
    tick();
    EXPECT_TRUE(events_named("files_send_ended").empty());
    advance(1s);
    tick();
    auto ended = events_named("files_send_ended");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["reason"], "file operation timed out");
    auto closes = only<protocol::StreamClose>(control_of(p));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].direction, 1);
}

TEST_F(StreamOwner, ReadPermitsBoundReadsInFlight) {
    ASSERT_EQ(open(1), "");
    // Reads wait on the pool; the test holds them all.
    HeldPool pool;
    run_blocking = pool.runner();
    for (int i = 0; i < 16; ++i) from(p, protocol::StreamRead{1, static_cast<std::uint64_t>(i), 1, 0, 5});
    from(p, protocol::StreamRead{1, 16, 1, 0, 5});
    auto refused = only<protocol::StreamReadResult>(control_of(p));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].reason, "too many file reads");
    // File work takes two of the pool's threads at most; the other reads wait their turn.
    EXPECT_EQ(pool.jobs.size(), 2u);
    // A job the pool lets go without running it is answered all the same.
    pool.drop_one();
    // A cancelled lease answers reads that had not started with "cancelled", as long as
    // the data queue (4 answers) has room; the others give up.
    rt->close_source_stream(p.session.id, 1, "cancelled", true);
    ASSERT_TRUE(pool.run_all());
    EXPECT_EQ(rt->streams().read_permits_available(), 16);
    auto answers = only<protocol::StreamReadResult>(data_of(p));
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].reason, "file reader stopped");
    for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i].reason, "cancelled");
}

TEST_F(StreamOwner, AnswersWaitForRoomWithoutAPoolThread) {
    ASSERT_EQ(open(1), "");
    ASSERT_EQ(open(2), "");
    HeldPool pool;
    run_blocking = pool.runner();
    // The peer stops reading its data link: 4 answers fill its data queue, and the reads
    // after them wait for room without holding a thread.
    for (std::uint64_t i = 0; i < 6; ++i) from(p, protocol::StreamRead{i == 5 ? 2u : 1u, i, 1, 0, 5});
    if (!pool.run_all()) {
        data_of(p);  // lets the stuck job go
        FAIL() << "a pool job waited for the peer";
    }
    pump();
    EXPECT_EQ(rt->streams().read_permits_available(), 14);

    // The end of a lease ends its waiting read; the other waits on.
    rt->close_source_stream(p.session.id, 2, "cancelled", true);
    EXPECT_EQ(rt->streams().read_permits_available(), 15);
    // Room lets it go.
    auto answers = only<protocol::StreamReadResult>(data_of(p));
    ASSERT_EQ(answers.size(), 5u);
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(answers[i].read, i);
    EXPECT_EQ(rt->streams().read_permits_available(), 16);
}

TEST_F(StreamOwner, GateIgnoresStreamsFromPeersWithoutTheCapability) {
    auto q = peer("q-peer", sharing_peer & ~runtime::caps::on_demand);
    share_with(q);
    clear_events();
    from(q, protocol::StreamOpen{transfer, 1});
    EXPECT_TRUE(control_of(q).empty());
    EXPECT_TRUE(events().empty());
}

class StreamReader : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        p = peer("p-peer");
        manifest.transfer = 7;
        manifest.entries = {{"d", 0, true}, {"d/f", 400'000, false}, {"g", 0, false}};
        manifest.total_size = 400'000;
        ASSERT_TRUE(rt->publish_stream_offer(p.session.id, "p-peer", manifest));
        clear_events();
    }

    std::optional<chan::ReplyWait<Status>> open_lease(std::uint64_t lease, std::uint32_t transfer = 7,
                                                      const std::string &peer_id = "p-peer") {
        auto [reply, wait] = chan::reply<Status>();
        rt->stream_command(StreamCommand{StreamCommand::Open{std::move(reply), peer_id, lease, transfer}});
        return std::move(wait);
    }
    Status opened(std::uint64_t lease) {
        auto wait = open_lease(lease);
        from(p, protocol::StreamOpenResult{lease, ""});
        Status answer = fail("none");
        EXPECT_EQ(wait->wait_for(0ms, answer), chan::WaitStatus::Answered);
        control_of(p);
        return answer;
    }
    chan::ReplyWait<Result<Bytes>> read(std::uint64_t lease, std::uint64_t read_id, std::uint32_t entry,
                                        std::uint64_t offset, std::uint32_t length) {
        auto [reply, wait] = chan::reply<Result<Bytes>>();
        rt->stream_command(
            StreamCommand{StreamCommand::Read{std::move(reply), lease, read_id, offset, entry, length}});
        return std::move(wait);
    }
    static Result<Bytes> answer_of(chan::ReplyWait<Result<Bytes>> &wait) {
        Result<Bytes> out = fail("no answer");
        wait.wait_for(0ms, out);
        return out;
    }

    Peer p;
    files::Manifest manifest;
};

TEST_F(StreamReader, OpenReadAndProgress) {
    auto wait = open_lease(1);
    auto opens = only<protocol::StreamOpen>(control_of(p));
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].transfer, 7u);

    // Reads wait for the open's answer.
    auto early = read(1, 10, 1, 0, 100);
    EXPECT_EQ(answer_of(early).error(), "invalid file read");

    from(p, protocol::StreamOpenResult{1, ""});
    Status status = fail("none");
    ASSERT_EQ(wait->wait_for(0ms, status), chan::WaitStatus::Answered);
    EXPECT_TRUE(status.ok());
    auto receiving = events_named("files_receiving");
    ASSERT_EQ(receiving.size(), 1u);
    EXPECT_EQ(receiving[0]["total_size"], 400'000);
    EXPECT_EQ(receiving[0]["items"], 2);

    auto r = read(1, 11, 1, 399'990, 262'144);
    auto sent = only<protocol::StreamRead>(control_of(p));
    ASSERT_EQ(sent.size(), 1u);
    from(p, protocol::StreamReadResult{11, "", Bytes(10, 'z')});  // cut to the end of the file
    EXPECT_EQ(answer_of(r)->size(), 10u);
    EXPECT_EQ(events_named("files_progress").size(), 0u);  // within the interval

    // Answered here without asking the owner.
    const std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint32_t, std::string>> local = {
        {1, 400'000, 10, ""},                   // at the end: empty
        {2, 0, 10, ""},                         // an empty file
        {0, 0, 10, "invalid file entry"},       // a folder
        {3, 0, 10, "invalid file entry"},       // past the manifest
        {1, 400'001, 10, "invalid file read"},  // past the end
        {1, 0, 300'000, "invalid file read"},   // too long
    };
    for (const auto &[entry, offset, length, error] : local) {
        auto w = read(1, 20, entry, offset, length);
        auto a = answer_of(w);
        if (error.empty())
            EXPECT_TRUE(a.ok() && a->empty()) << entry << "/" << offset;
        else
            EXPECT_EQ(a.error(), error) << entry << "/" << offset;
    }
    EXPECT_TRUE(control_of(p).empty());

    advance(300ms);
    auto whole = read(1, 12, 1, 0, 262'144);
    from(p, protocol::StreamReadResult{12, "", Bytes(262'144, 'y')});
    EXPECT_EQ(events_named("files_progress").back()["received"], 262'144 + 10);
}

TEST_F(StreamReader, ReadsAnsweredInAnyOrderCountOnceEach) {
    ASSERT_TRUE(opened(1).ok());
    // Read ahead: the second piece is answered before the first.
    auto second = read(1, 11, 1, 262'144, 137'856);
    auto first = read(1, 12, 1, 0, 262'144);
    from(p, protocol::StreamReadResult{11, "", Bytes(137'856, 'b')});
    from(p, protocol::StreamReadResult{12, "", Bytes(262'144, 'a')});
    EXPECT_EQ(answer_of(second)->size(), 137'856u);
    EXPECT_EQ(answer_of(first)->size(), 262'144u);
    auto progress = events_named("files_progress");
    ASSERT_EQ(progress.size(), 1u);  // the whole file, at once
    EXPECT_EQ(progress[0]["received"], 400'000);
    EXPECT_EQ(progress[0]["total"], 400'000);

    // Read again, it counts once.
    advance(300ms);
    auto again = read(1, 13, 1, 1000, 5000);
    from(p, protocol::StreamReadResult{13, "", Bytes(5000, 'a')});
    EXPECT_EQ(answer_of(again)->size(), 5000u);
    EXPECT_EQ(events_named("files_progress").back()["received"], 400'000);
}

TEST(Coverage, CountsEveryByteOnceAndBoundsItsRanges) {
    file_streams::Coverage c;
    c.add(100, 50);  // [100, 150)
    c.add(0, 10);    // [0, 10)
    c.add(140, 20);  // overlaps: [100, 160)
    c.add(10, 90);   // fills the gap: [0, 160)
    c.add(5, 0);
    EXPECT_EQ(c.bytes(), 160u);
    c.add(std::numeric_limits<std::uint64_t>::max() - 4, 100);  // cut at the largest offset
    EXPECT_EQ(c.bytes(), 164u);

    file_streams::Coverage scattered;
    for (std::uint64_t i = 0; i < file_streams::Coverage::max_ranges + 10; ++i) scattered.add(i * 10, 1);
    EXPECT_EQ(scattered.bytes(), file_streams::Coverage::max_ranges);
    scattered.add(0, 10);  // still grows an existing range
    EXPECT_EQ(scattered.bytes(), file_streams::Coverage::max_ranges + 9);
}

TEST_F(StreamReader, FailuresEndTheWholeLease) {
    ASSERT_TRUE(opened(1).ok());
    auto first = read(1, 1, 1, 0, 1000);
    auto second = read(1, 2, 1, 1000, 1000);
    control_of(p);
    from(p, protocol::StreamReadResult{1, "", Bytes(999, 'x')});  // one byte short
    EXPECT_EQ(answer_of(first).error(), "incomplete file read");
    EXPECT_EQ(answer_of(second).error(), "incomplete file read");
    auto closes = only<protocol::StreamClose>(control_of(p));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].direction, 0);
    EXPECT_EQ(events_named("files_stream_ended").at(0)["reason"], "incomplete file read");
    auto later = read(1, 3, 1, 0, 10);
    EXPECT_EQ(answer_of(later).error(), "file operation ended");

    // An unanswered read ends its lease after 15 s, not at 15 s exactly.
    ASSERT_TRUE(opened(2).ok());
    auto silent = read(2, 4, 1, 0, 10);
    advance(15s);
    tick();
    EXPECT_EQ(answer_of(silent).error(), "no answer");
    advance(1s);
    tick();
    EXPECT_EQ(answer_of(silent).error(), "remote file read timed out");
    EXPECT_EQ(events_named("files_stream_ended").back()["reason"], "remote file read timed out");
}

TEST_F(StreamReader, RefusedOpensAndGoneCallers) {
    const std::vector<std::tuple<std::uint32_t, std::string>> stale = {{8, "p-peer"}, {7, "other"}};
    for (const auto &[transfer, peer_id] : stale) {
        auto wait = open_lease(1, transfer, peer_id);
        Status s;
        ASSERT_EQ(wait->wait_for(0ms, s), chan::WaitStatus::Answered);
        EXPECT_EQ(s.error(), "file offer is no longer current");
    }

    // The owner refuses: the open fails with its reason, nothing is sent back.
    auto refused = open_lease(1);
    control_of(p);
    from(p, protocol::StreamOpenResult{1, "too many file operations"});
    Status s;
    refused->wait_for(0ms, s);
    EXPECT_EQ(s.error(), "too many file operations");
    EXPECT_TRUE(control_of(p).empty());

    // A caller that gave up before the answer ends the lease with "cancelled".
    open_lease(2).reset();
    control_of(p);
    from(p, protocol::StreamOpenResult{2, ""});
    EXPECT_EQ(events_named("files_stream_ended").back()["reason"], "cancelled");
    EXPECT_EQ(only<protocol::StreamClose>(control_of(p)).size(), 1u);

    for (std::uint64_t lease = 10; lease < 26; ++lease) open_lease(lease);
    EXPECT_EQ(rt->streams().client_count(), 16u);
    auto wait = open_lease(30);
    wait->wait_for(0ms, s);
    EXPECT_EQ(s.error(), "too many file operations");
}

TEST_F(StreamReader, WithdrawalAndRevokeAll) {
    ASSERT_TRUE(opened(1).ok());
    from(p, protocol::OfferWithdrawn{7});
    EXPECT_EQ(events_named("files_unavailable").size(), 1u);
    from(p, protocol::OfferWithdrawn{7});
    EXPECT_EQ(events_named("files_unavailable").size(), 1u);
    // New opens fail; the open lease still reads.
    auto wait = open_lease(2);
    Status s;
    wait->wait_for(0ms, s);
    EXPECT_EQ(s.error(), "file offer is no longer current");
    auto r = read(1, 5, 1, 0, 4);
    EXPECT_EQ(only<protocol::StreamRead>(control_of(p)).size(), 1u);

    rt->stream_command(StreamCommand{StreamCommand::RevokeAll{}});
    EXPECT_EQ(answer_of(r).error(), "cancelled");
    EXPECT_EQ(events_named("files_stream_ended").back()["reason"], "cancelled");
    EXPECT_EQ(rt->streams().client_count(), 0u);
    EXPECT_FALSE(rt->clipboard_sync().snapshot());
}

TEST_F(StreamReader, LinkEndEndsLeasesWithoutMessages) {
    ASSERT_TRUE(opened(1).ok());
    auto r = read(1, 5, 1, 0, 4);
    control_of(p);
    rt->close_data_link(p.link.id, "connection lost");
    EXPECT_EQ(answer_of(r).error(), "connection lost");
    EXPECT_EQ(opened(2).error(), "file offer is no longer current");  // the offer went with the link
    EXPECT_EQ(events_named("files_stream_ended").at(0)["reason"], "connection lost");
    // The host hears that the offered files are gone, once.
    ASSERT_EQ(events_named("files_unavailable").size(), 1u);
    EXPECT_EQ(events_named("files_unavailable")[0]["peer_id"], "p-peer");
}

TEST_F(StreamReader, NotPublishedWhenReadingOnDemandIsOff) {
    config.on_demand_files = false;
    make_runtime();
    auto q = peer("q-peer");
    EXPECT_FALSE(rt->publish_stream_offer(q.session.id, "q-peer", manifest));
    EXPECT_TRUE(events_named("files_available").empty());
}

}  // namespace
