// A peer's files manifest and the clipboard that follows the files are heavy: reading,
// checking and mapping the one and rendering the other happen on the clipboard queue,
// so the main loop only takes the results.
#include <chrono>

#include "files_fixture.h"
#include "test_support.h"

namespace {

using namespace files_test;
using Clock = std::chrono::steady_clock;

class ReceivedOffers : public OfferedFiles {
protected:
    void SetUp() override {
        // Jobs wait here until the test runs them, as if on another thread.
        run_clipboard = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        OfferedFiles::SetUp();
    }

    // Runs the queued jobs; their results reach the main loop only through pump().
    Clock::duration run_jobs() {
        const auto start = Clock::now();
        auto queued = std::move(jobs);
        jobs.clear();
        for (auto &job : queued) job();
        return Clock::now() - start;
    }
    Clock::duration timed_pump() {
        const auto start = Clock::now();
        pump();
        return Clock::now() - start;
    }

    void offered(const std::string &manifest_json) { offer_files(p, manifest_json, 1); }

    std::vector<std::function<void()>> jobs;
};

TEST_F(ReceivedOffers, LargeManifestIsReadCheckedAndMappedOffTheMainLoop) {
    files::Manifest m{7, 0, {{"folder", 0, true}}};
    for (int i = 0; i < 10'000 - 1; ++i)
        m.entries.push_back({"folder/" + std::string(200, 'n') + std::to_string(i), 0, false});
    offered(m.encode());
    ASSERT_FALSE(jobs.empty());
    EXPECT_TRUE(events().empty());

    const auto off_loop = run_jobs();
    const auto on_loop = timed_pump();
    auto offers = events_named("files_offered");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["count"], 9'999);
    ASSERT_TRUE(rt->transfers().download());
    EXPECT_EQ(rt->transfers().download()->targets.size(), 10'000u);
    // The main loop's share is a small part of the whole; reading the manifest there made
    // it the larger one.
    EXPECT_LT(on_loop * 4, off_loop) << "main loop " << std::chrono::duration<double>(on_loop).count()
                                     << " s, clipboard queue "
                                     << std::chrono::duration<double>(off_loop).count() << " s";
}

TEST_F(ReceivedOffers, RefusedManifestStillShowsTheOtherFormats) {
    offered(R"({"transfer":1,"total_size":0,"entries":[{"path":"a\u0000b"}]})");
    run_jobs();
    pump();
    auto errors = events_named("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], "files not received: unsafe file name");
    auto clip = events_named("clipboard");
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0]["formats"][0]["mime"], "text/plain");
    EXPECT_FALSE(rt->transfers().download());
}

TEST_F(ReceivedOffers, ReceivedFilesReachTheClipboardThroughTheQueue) {
    files::Manifest m{3, 2, {{"a\\b.txt", 2, false}}};
    offered(m.encode());
    run_jobs();
    pump();
    rt->accept_files(3);
    ASSERT_EQ(only<protocol::FileRequest>(control_of(p)).size(), 1u);
    from(p, protocol::FileChunk{3, 0, 0, Bytes{'o', 'k'}});
    ASSERT_TRUE(wait_for("files_received"));
    EXPECT_EQ(read_file(downloads.path() / "a_b.txt"), "ok");
    // The clipboard with the received files is rendered on the queue, not in this turn.
    EXPECT_TRUE(events_named("clipboard").empty());
    run_jobs();
    pump();
    auto clip = events_named("clipboard");
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0]["transfer"], 3);
    EXPECT_EQ(clip[0]["formats"][0]["mime"], "text/uri-list");
    EXPECT_EQ(clip[0]["formats"][1]["mime"], "text/plain");
}

TEST_F(ReceivedOffers, ClipboardChangedWhileRenderingKeepsTheNewerOne) {
    files::Manifest m{4, 0, {{"e", 0, false}}};
    offered(m.encode());
    run_jobs();
    pump();
    rt->accept_files(4);
    ASSERT_TRUE(wait_for("files_received"));
    rt->set_clipboard(clipboard::Clipboard{{{"text/plain", Bytes{'n'}}}});
    run_jobs();
    pump();
    EXPECT_TRUE(events_named("clipboard").empty());
}

}  // namespace
