#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "content_cache.h"
#include "errors.h"
#include "fetch.h"
#include "mavrole_test/blocked.h"
#include "mavrole_test/eventually.h"
#include "mavrole_test/temp_dir.h"

namespace fileprovider {
namespace {

std::string frame(std::uint32_t n, const std::string &payload = {}) {
    unsigned char head[4];
    clips::put_length(head, n);
    return std::string(reinterpret_cast<char *>(head), 4) + payload;
}

// A one-connection server that records the request line and answers scripted bytes.
struct Server {
    mavrole_test::TempDir temp{"fetch"};
    std::string dir = temp.str(), path;
    int listener = -1;
    std::thread thread;
    std::string request;
    // `later`, when given, follows the answer once the test sets this.
    std::atomic<bool> later_due{false};
    Server(std::string answer, bool hold = false, std::string later = {}) {
        path = dir + "/files.sock";
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a;
        clips::SocketStream::unix_address(path, a);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ::listen(listener, 4);
        thread = std::thread([this, answer, hold, later] {
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            clips::SocketStream s{fd};
            s.read_line(4096, request);
            s.write(answer);
            if (!later.empty()) {
                EXPECT_TRUE(mavrole_test::eventually([this] { return later_due.load(); }));
                s.write(later);
            }
            if (hold) {  // stay silent until the client goes away
                char c;
                while (::read(fd, &c, 1) > 0) {}
            }
            ::close(fd);
        });
    }
    ~Server() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
    }
};

struct Outcome {
    FetchError error;
    std::string bytes;
};

// A fetch as another thread sees it: the Fetch to cancel while it runs, the thread it
// runs on and how many bytes have reached its sink.
struct Watch {
    std::atomic<Fetch *> running{nullptr};
    std::atomic<pid_t> thread{0};
    std::atomic<std::size_t> arrived{0};

    // Once `bytes` have arrived and the fetch waits in a read for more.
    bool waiting_after(std::size_t bytes) {
        return mavrole_test::eventually(
            [&] { return arrived == bytes && mavrole_test::thread_blocked(thread); });
    }
    void cancel() {
        if (Fetch *f = running.load()) f->cancel();
    }
};

Outcome fetch(const std::string &socket, std::uint64_t size, Watch *watch = nullptr) {
    Fetch f(socket, {"C", 1, {}, {}}, size);
    if (watch) {
        watch->thread = mavrole_test::thread_id();
        watch->running = &f;
    }
    Outcome out;
    out.error = f.run([&](std::uint64_t at, const unsigned char *d, std::size_t n) {
        EXPECT_EQ(at, out.bytes.size());
        out.bytes.append(reinterpret_cast<const char *>(d), n);
        if (watch) watch->arrived += n;
        return 0;
    });
    if (watch) watch->running = nullptr;
    return out;
}

TEST(Fetch, Answers) {
    std::string ten(10, 'a'), twenty(20, 'b');
    struct Case {
        std::string answer;
        std::uint64_t size;
        int reported;
    } cases[] = {
        {frame(10, ten) + frame(20, twenty) + frame(0), 30, 0},
        {frame(10, ten) + frame(20, twenty) + frame(0), 29, server_unreachable},
        {frame(10, ten) + frame(20, twenty) + frame(0), 31, server_unreachable},
        {frame(0), 0, 0},
        {frame(262145, std::string(16, 'x')), 300000, server_unreachable},
        {frame(0xFFFFFFFF, "\x01"), 5, no_such_item},
        {frame(0xFFFFFFFF, "\x02"), 5, server_unreachable},
        {frame(0xFFFFFFFF, "\x09"), 5, server_unreachable},
        {frame(0xFFFFFFFF), 5, server_unreachable},
        {"", 5, server_unreachable},
        {frame(10, "short"), 10, server_unreachable},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Server server(cases[i].answer);
        auto out = fetch(server.path, cases[i].size);
        EXPECT_EQ(reported(out.error), cases[i].reported) << i;
        if (!cases[i].reported) {
            EXPECT_EQ(out.bytes.size(), cases[i].size) << i;
        }
    }
}

TEST(Fetch, RequestLineAndNoServer) {
    {
        Server server(frame(0));
        Fetch f(server.path, {"clip-1", 3, 100, 0}, 0);
        EXPECT_FALSE(f.run([](auto, auto, auto) { return 0; }));
        server.thread.join();
        server.thread = std::thread([] {});
        EXPECT_EQ(server.request, R"({"clip":"clip-1","entry":3,"length":0,"offset":100})");
    }
    auto out = fetch("/nonexistent/files.sock", 1);
    EXPECT_EQ(out.error.kind, FetchError::posix);
    EXPECT_EQ(reported(out.error), server_unreachable);
}

TEST(Fetch, Cancellation) {
    // Cancelled while waiting for a frame: the blocked read returns at once.
    {
        Server server(frame(3, "abc"), true);
        Watch watch;
        std::chrono::steady_clock::time_point cancelled;
        std::thread canceller([&] {
            EXPECT_TRUE(watch.waiting_after(3));
            cancelled = std::chrono::steady_clock::now();
            watch.cancel();
        });
        auto out = fetch(server.path, 10, &watch);
        const auto returned = std::chrono::steady_clock::now();
        canceller.join();
        EXPECT_EQ(reported(out.error), user_cancelled);
        // The server stays silent: only the cancel ends the read, at once rather than
        // at some time-out (five seconds are far more than a loaded machine needs).
        EXPECT_LT(returned - cancelled, std::chrono::seconds(5));
    }
    // Cancelled once every byte has arrived (the reader has all it asked for and closes):
    // the fetch still takes the end of the answer, which the server sends only after the
    // cancel, and succeeds.
    {
        Server server(frame(3, "abc"), false, frame(0));
        Watch watch;
        std::thread canceller([&] {
            EXPECT_TRUE(watch.waiting_after(3));
            watch.cancel();
            server.later_due = true;
        });
        auto out = fetch(server.path, 3, &watch);
        canceller.join();
        EXPECT_FALSE(out.error) << out.error.description();
        EXPECT_EQ(out.bytes, "abc");
    }
    // Cancelled before connecting: connects, sees the flag, gives up.
    {
        Server server(frame(0));
        Fetch f(server.path, {"C", 0, {}, {}}, 0);
        f.cancel();
        EXPECT_EQ(reported(f.run([](auto, auto, auto) { return 0; })), user_cancelled);
    }
}

TEST(ContentCache, HostileSizeRefused) {
    mavrole_test::TempDir temp("cache");
    std::string dir = temp.str();
    ContentCache cache(dir, dir + "/files.sock");
    clips::ClipTree tree(clips::Clip{"C", "p", 1, 0, {{"f", UINT64_MAX, false}}});
    ContentPlan plan{Item(*tree.node("f"), tree.clip), "C", 0, UINT64_MAX};
    errno = 0;
    EXPECT_EQ(cache.open(plan), nullptr);
    EXPECT_EQ(errno, EFBIG);
    plan.size = 5;
    auto file = cache.open(plan);
    ASSERT_NE(file, nullptr);
    cache.release(file);
}

}  // namespace
}  // namespace fileprovider
