#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "clips/fetch_wire.h"
#include "interrupting.h"
#include "mavrole_test/blocked.h"
#include "mavrole_test/eventually.h"

namespace clips {
namespace {

struct Pair {
    int fd[2] = {-1, -1};
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~Pair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    SocketStream a() const { return {fd[0]}; }
    SocketStream b() const { return {fd[1]}; }
    void send(const std::string &bytes) const { ASSERT_EQ(a().write(bytes), 0); }
    void close_a() {
        ::close(fd[0]);
        fd[0] = -1;
    }
};

TEST(FetchWire, RequestForms) {
    struct Case {
        const char *line;
        std::optional<FetchRequest> want;
    } cases[] = {
        {R"({"clip":"C","entry":3})", FetchRequest{"C", 3, {}, {}}},
        {R"({"entry":-1,"clip":"C","other":true})", FetchRequest{"C", -1, {}, {}}},
        {R"({"clip":"C","entry":2,"offset":10,"length":5})", FetchRequest{"C", 2, 10, 5}},
        {R"({"clip":"C","entry":"3"})", {}},
        {R"({"entry":3})", {}},
        {R"({"clip":"C"})", {}},
        {R"({"clip":1,"entry":3})", {}},
        {R"({"clip":"C","entry":1.5})", {}},
        {R"({"clip":"C","entry":18446744073709551615})", {}},
        {R"({"clip":"C","entry":1,"offset":-1})", {}},
        {R"({"clip":"C","entry":1,"length":"5"})", {}},
        {R"(["C",3])", {}},
        {R"({"clip":"C","entry":3)", {}},
        {"", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(FetchRequest::decode(c.line), c.want) << c.line;
    EXPECT_EQ(FetchRequest({"C", 3, {}, {}}).line(), "{\"clip\":\"C\",\"entry\":3}\n");
    FetchRequest ranged{"C\n\"x", 4, 1, 2};
    std::string line = ranged.line();
    EXPECT_EQ(line.find('\n'), line.size() - 1);  // compact: the only line feed ends it
    EXPECT_EQ(FetchRequest::decode(line.substr(0, line.size() - 1)), ranged);
}

TEST(FetchWire, SpaceReportsAreNoRequests) {
    const SpaceReport report{"C\"x", 2, 40000000, 16777216};
    const std::string line = report.line();
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(SpaceReport::decode(line.substr(0, line.size() - 1)), report);
    // A program that knows only requests finds none in a report, and the reverse.
    EXPECT_EQ(FetchRequest::decode(line), std::nullopt);
    EXPECT_EQ(SpaceReport::decode(FetchRequest{"C", 2, {}, {}}.line()), std::nullopt);
    for (const char *bad :
         {R"({"no_space":{"clip":"C","entry":2,"needed":1}})",
          R"({"no_space":{"clip":"C","entry":2,"needed":-1,"available":0}})",
          R"({"no_space":{"entry":2,"needed":1,"available":0}})", R"({"no_space":["C",2,1,0]})",
          R"({"clip":"C","entry":2,"needed":1,"available":0})"})
        EXPECT_EQ(SpaceReport::decode(bad), std::nullopt) << bad;
}

TEST(FetchWire, FailureStatus) {
    EXPECT_EQ(fetch_failure(1), FetchFailure::unavailable);
    EXPECT_EQ(fetch_failure(2), FetchFailure::interrupted);
    EXPECT_EQ(fetch_failure(0), std::nullopt);
    EXPECT_EQ(fetch_failure(9), std::nullopt);
    EXPECT_EQ(posix_error(EPIPE), EPIPE);
    EXPECT_EQ(posix_error(0), EIO);
    EXPECT_EQ(posix_error(5000), EIO);
}

TEST(FetchWire, ReadLineLimits) {
    struct Case {
        std::string bytes;
        bool close_after;
        int error;
        std::string line;
    } cases[] = {
        {std::string(4096, 'x') + "\n", false, 0, std::string(4096, 'x')},
        {std::string(4097, 'x') + "\n", false, EMSGSIZE, ""},
        {"\n", false, 0, ""},
        {"abc", true, ECONNRESET, ""},
        {"", true, ECONNRESET, ""},
        {"one\ntwo\n", false, 0, "one"},
    };
    for (auto &c : cases) {
        Pair p;
        p.send(c.bytes);
        if (c.close_after) p.close_a();
        std::string line;
        EXPECT_EQ(p.b().read_line(4096, line), c.error) << c.bytes.size();
        if (!c.error) {
            EXPECT_EQ(line, c.line);
        }
    }
    // Nothing after the line feed is taken from the socket.
    Pair p;
    p.send("one\ntwo\n");
    std::string line;
    ASSERT_EQ(p.b().read_line(16, line), 0);
    ASSERT_EQ(p.b().read_line(16, line), 0);
    EXPECT_EQ(line, "two");
}

TEST(FetchWire, Frames) {
    unsigned char head[4];
    put_length(head, 0x01020304);
    EXPECT_EQ(std::memcmp(head, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(get_length(head), 0x01020304u);
    put_length(head, failure_length);
    EXPECT_EQ(get_length(head), 0xFFFFFFFFu);

    // A truncated frame ends with ECONNRESET, not a hang or a short success.
    Pair p;
    p.send(std::string("\x00\x00\x00\x0a"
                       "abc",
                       7));
    p.close_a();
    char buffer[16];
    ASSERT_EQ(p.b().read_exact(buffer, 4), 0);
    EXPECT_EQ(get_length(reinterpret_cast<unsigned char *>(buffer)), 10u);
    EXPECT_EQ(p.b().read_exact(buffer, 10), ECONNRESET);
}

TEST(FetchWire, Addresses) {
    sockaddr_un address;
    EXPECT_EQ(SocketStream::unix_address(std::string(103, 'a'), address), 0);
    EXPECT_EQ(address.sun_path[103], 0);
    EXPECT_EQ(SocketStream::unix_address(std::string(104, 'a'), address), ENAMETOOLONG);
    int before = ::dup(0);
    ::close(before);
    SocketStream s;
    EXPECT_EQ(SocketStream::connect("/tmp/" + std::string(99, 'a'), s), ENAMETOOLONG);
    EXPECT_EQ(SocketStream::connect("/nonexistent-dir/files.sock", s), ENOENT);
    int after = ::dup(0);
    ::close(after);
    EXPECT_EQ(before, after);  // no descriptor left open by the failures
}

TEST(FetchWire, WriteToClosedPeerIsEpipe) {
    Pair p;
    ::close(p.fd[1]);
    p.fd[1] = -1;
    EXPECT_EQ(p.a().write("hello"), EPIPE);  // and no SIGPIPE killed us
    EXPECT_EQ(p.a().write(""), 0);
}

// Signals without SA_RESTART interrupt the blocked calls (EINTR) and split the big write
// into short ones; the bytes still arrive whole and in order.
TEST(FetchWire, InterruptedAndShortTransfers) {
    tests::InterruptingSignal interrupting;
    Pair p;
    int small = 4096;
    ::setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(p.fd[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string payload(4 << 20, 0);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
    payload += "tail line\n";

    std::atomic<bool> done{false};
    int write_result = -1;
    std::thread writer([&] { write_result = p.a().write(payload); });
    std::thread poker = tests::InterruptingSignal::keep_sending(writer.native_handle(), done);
    std::string got(4 << 20, 0);
    std::size_t at = 0;
    while (at < got.size()) {  // read in uneven pieces
        std::size_t piece = std::min<std::size_t>(got.size() - at, 1000 + at % 7777);
        ASSERT_EQ(p.b().read_exact(got.data() + at, piece), 0);
        at += piece;
    }
    std::string line;
    EXPECT_EQ(p.b().read_line(4096, line), 0);
    done = true;
    poker.join();
    writer.join();
    EXPECT_EQ(write_result, 0);
    EXPECT_TRUE(got == payload.substr(0, 4 << 20));
    EXPECT_EQ(line, "tail line");
    EXPECT_GT(interrupting.count(), 0);

    // A reader blocked in read_line survives signals too.
    Pair q;
    std::string text;
    int result = -1;
    std::atomic<pid_t> reader_id = 0;
    std::thread reader([&] {
        reader_id = mavrole_test::thread_id();
        result = q.b().read_line(64, text);
    });
    // Each signal finds the reader asleep in read_line, and arrives before the next goes.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(mavrole_test::eventually([&] { return mavrole_test::thread_blocked(reader_id); }));
        const int before = interrupting.count();
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        EXPECT_TRUE(mavrole_test::eventually([&] { return interrupting.count() > before; }));
    }
    q.send("late\n");
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text, "late");
}

}  // namespace
}  // namespace clips
