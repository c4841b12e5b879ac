#include "files/disk_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "mavrole_test/temp_dir.h"
#include "test_support.h"
#include "transport/loops.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mavrole_test::read_file;
using mavrole_test::TempDir;
using mavrole_test::write_file;
using test_support::eventually;

// One writer on a fresh folder; every chunk carries a permit of its length from `budget`,
// so the budget shows how many bytes have been given back.
struct Harness {
    TempDir dir;
    std::shared_ptr<transport::Budget> budget = std::make_shared<transport::Budget>(0);
    std::size_t lent = 0;
    chan::Receiver<ConnectionEvent> events;
    data::DiskWriter writer;
    std::uint64_t id = 0;  // kept apart: the writer may be gone before its report

    Harness() : Harness(chan::unbounded<ConnectionEvent>()) {}
    explicit Harness(std::pair<chan::Sender<ConnectionEvent>, chan::Receiver<ConnectionEvent>> channel)
        : events(std::move(channel.second)) {
        auto spawned = data::DiskWriter::spawn(std::move(channel.first));
        EXPECT_TRUE(spawned) << spawned.error();
        if (spawned) writer = std::move(*spawned);
        id = writer.id;
    }

    void open(const std::string &relative, std::uint64_t size, std::uint64_t nonce = 1) {
        writer.send(data::DiskJob{data::DiskJob::Open{dir.path(), relative, size, nonce}});
    }
    void chunk(const std::string &bytes, std::uint64_t offset) {
        lent += bytes.size();
        writer.send(data::DiskJob{data::DiskJob::Chunk{std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                       offset, transport::Permit(budget, bytes.size())}});
    }
    void finish() { writer.send(data::DiskJob{data::DiskJob::Finish{}}); }

    // The writer's one report; afterwards its thread must let go of the event channel.
    std::optional<std::string> outcome() {
        ConnectionEvent event;
        if (events.recv_for(event, 5s) != chan::RecvStatus::Item) {
            ADD_FAILURE() << "no DiskDone";
            return "(no report)";
        }
        auto *done = std::get_if<ConnectionEvent::DiskDone>(&event.value);
        if (!done) {
            ADD_FAILURE() << "not a DiskDone";
            return "(other event)";
        }
        EXPECT_EQ(done->writer_id, id);
        EXPECT_EQ(events.recv_for(event, 5s), chan::RecvStatus::Closed)
            << "second report or thread still alive";
        return done->error;
    }

    // Every regular file below the folder, hidden ones included, relative and sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &item : fs::recursive_directory_iterator(dir.path()))
            if (item.is_regular_file())
                names.push_back(fs::relative(item.path(), dir.path()).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

using Files = std::vector<std::string>;

TEST(DiskWriter, WritesNestedFilesFromChunksThenReportsSuccess) {
    Harness h;
    const std::string first("\x00\x01payload\xff\x00tail", 15);
    h.open("a/b/c.bin", first.size());
    h.chunk(first.substr(0, 6), 0);
    h.chunk(first.substr(6, 6), 6);
    h.chunk(first.substr(12), 12);
    h.open("d.txt", 3, 2);
    h.chunk("xyz", 0);
    h.finish();

    EXPECT_EQ(h.outcome(), std::nullopt);
    EXPECT_EQ(h.files(), (Files{"a/b/c.bin", "d.txt"}));
    EXPECT_EQ(read_file(h.dir.path() / "a/b/c.bin"), first);
    EXPECT_EQ(read_file(h.dir.path() / "d.txt"), "xyz");
    EXPECT_EQ(h.budget->available(), h.lent);
}

TEST(DiskWriter, TakenNameGetsAFreeOneInstead) {
    Harness h;
    write_file(h.dir.path() / "same.txt", "old");
    h.open("same.txt", 3);
    h.chunk("new", 0);
    h.finish();

    EXPECT_EQ(h.outcome(), std::nullopt);
    auto names = h.files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(read_file(h.dir.path() / "same.txt"), "old");
    auto other = names[0] == "same.txt" ? names[1] : names[0];
    EXPECT_EQ(other.find(".partial"), std::string::npos);
    EXPECT_EQ(read_file(h.dir.path() / other), "new");
}

TEST(DiskWriter, EmptyFileIsCreatedOnOpen) {
    Harness h;
    h.open("empty/none", 0);
    // Created before any Finish arrives, with nothing left open to write into.
    EXPECT_TRUE(eventually([&] { return fs::exists(h.dir.path() / "empty/none"); }));
    h.finish();

    EXPECT_EQ(h.outcome(), std::nullopt);
    EXPECT_EQ(h.files(), Files{"empty/none"});
    EXPECT_EQ(fs::file_size(h.dir.path() / "empty/none"), 0u);
}

TEST(DiskWriter, FaultsEndTheWriterWithTheirTextAndLeaveNoPartialFile) {
    struct Step {
        enum Kind { Open, Chunk, Finish } kind;
        std::string text;        // Open: relative path; Chunk: bytes
        std::uint64_t number{};  // Open: size; Chunk: offset
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::optional<std::string> outcome;
        Files left;
    };
    const std::vector<Case> cases = {
        {"chunk before any open", {{Step::Chunk, "ab", 0}}, "no file to write", {}},
        {"chunk after the file completed",
         {{Step::Open, "f", 2}, {Step::Chunk, "ab", 0}, {Step::Chunk, "c", 2}},
         "no file to write",
         {"f"}},
        {"chunk skipping ahead",
         {{Step::Open, "d/f", 8}, {Step::Chunk, "ab", 0}, {Step::Chunk, "ef", 4}},
         "file chunk out of order",
         {}},
        {"chunk repeated",
         {{Step::Open, "f", 8}, {Step::Chunk, "ab", 0}, {Step::Chunk, "ab", 0}},
         "file chunk out of order",
         {}},
        {"chunk past the size",
         {{Step::Open, "f", 4}, {Step::Chunk, "ab", 0}, {Step::Chunk, "cde", 2}},
         "file larger than announced",
         {}},
        {"first chunk past the size",
         {{Step::Open, "f", 1}, {Step::Chunk, "ab", 0}},
         "file larger than announced",
         {}},
        {"unsafe name", {{Step::Open, "../escape", 1}}, "unsafe file name", {}},
        {"finish in the middle of a file",
         {{Step::Open, "f", 8}, {Step::Chunk, "ab", 0}, {Step::Finish, "", 0}},
         std::nullopt,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        for (const auto &step : c.steps) {
            if (step.kind == Step::Open) h.open(step.text, step.number);
            if (step.kind == Step::Chunk) h.chunk(step.text, step.number);
            if (step.kind == Step::Finish) h.finish();
        }
        // Jobs after the fault change nothing.
        h.open("late", 1, 9);
        h.chunk("z", 0);
        EXPECT_EQ(h.outcome(), c.outcome);
        EXPECT_EQ(h.files(), c.left);
        EXPECT_FALSE(fs::exists(h.dir.path() / "..escape"));
        EXPECT_EQ(h.budget->available(), h.lent);
    }
}

TEST(DiskWriter, SecondOpenDropsTheUnfinishedFirstFile) {
    Harness h;
    h.open("first", 5);
    h.chunk("ab", 0);
    h.open("second", 3, 2);
    h.chunk("xyz", 0);
    h.finish();

    EXPECT_EQ(h.outcome(), std::nullopt);
    EXPECT_EQ(h.files(), Files{"second"});
    EXPECT_EQ(read_file(h.dir.path() / "second"), "xyz");
}

TEST(DiskWriter, StopDropsQueuedJobsAndWritesNothingMore) {
    Harness h;
    h.open("big", 6);
    h.chunk("ab", 0);
    const auto temporary = h.dir.path() / ".big.1.partial";
    ASSERT_TRUE(eventually([&] { return fs::exists(temporary) && fs::file_size(temporary) == 2; }));

    h.writer.stop();
    // Enough to complete the file, were they written.
    h.chunk("cd", 2);
    h.chunk("ef", 4);
    h.finish();

    EXPECT_EQ(h.outcome(), "stopped");
    EXPECT_EQ(h.files(), Files{});
    EXPECT_EQ(h.budget->available(), h.lent);

    // Once the thread is gone a job is dropped on the spot.
    h.chunk("late", 6);
    EXPECT_EQ(h.budget->available(), h.lent);
}

TEST(DiskWriter, DroppingAnIdleWriterReportsStoppedPromptly) {
    Harness h;
    h.open("half", 4);
    h.chunk("ab", 0);
    ASSERT_TRUE(eventually([&] { return h.files() == Files{".half.1.partial"}; }));

    auto started = std::chrono::steady_clock::now();
    h.writer = data::DiskWriter{};
    EXPECT_EQ(h.outcome(), "stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(h.files(), Files{});
    EXPECT_EQ(h.budget->available(), h.lent);
}

int writer_threads() {
    int count = 0;
    for (const auto &task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "mavrole-files") ++count;
    }
    return count;
}

TEST(DiskWriter, RunsOnANamedThreadThatEndsAfterReporting) {
    // Threads of earlier writers may still be on their way out.
    ASSERT_TRUE(eventually([] { return writer_threads() == 0; }));
    Harness h;
    EXPECT_TRUE(eventually([] { return writer_threads() == 1; }));
    h.finish();
    EXPECT_EQ(h.outcome(), std::nullopt);
    EXPECT_TRUE(eventually([] { return writer_threads() == 0; }));
}

}  // namespace
