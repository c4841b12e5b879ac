#include "clips/secret.h"
#include "fake_leases.h"
#include "files/file_server.h"
#include "files/peer_check.h"
#include "lease_test.h"

#include <gtest/gtest.h>

#include "mavrole_test/eventually.h"
#include "mavrole_test/skip_or_fail.h"
#include "mavrole_test/temp_dir.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using clips::FetchFailure;
using clips::FetchRequest;
using namespace std::chrono_literals;

// The secret the server of these tests lets in.
const std::string secret = clips::new_secret();

// What a client got for one request.
struct Answer {
    std::string data;
    std::optional<FetchFailure> failure;
    bool ended = false;      // the end frame came
    bool no_answer = false;  // closed before any frame
};

// What a client sends whole: `sent` carries any secret it shows.
Answer fetch_sending(const std::string &path, const std::string &sent, std::size_t stop_after = SIZE_MAX) {
    Answer a;
    clips::SocketStream s;
    if (clips::SocketStream::connect(path, s) != 0) {
        a.no_answer = true;
        return a;
    }
    s.set_timeouts(20);
    s.write(sent);
    bool any = false;
    for (;;) {
        unsigned char head[4];
        if (s.read_exact(head, 4) != 0) {
            a.no_answer = !any;
            break;
        }
        any = true;
        std::uint32_t n = clips::get_length(head);
        if (n == clips::failure_length) {
            unsigned char status = 0;
            s.read_exact(&status, 1);
            a.failure = clips::fetch_failure(status);
            break;
        }
        if (n == 0) {
            a.ended = true;
            break;
        }
        std::string piece(n, '\0');
        if (s.read_exact(piece.data(), n) != 0) break;
        a.data += piece;
        if (a.data.size() >= stop_after) break;
    }
    ::close(s.fd);
    return a;
}

// The request line after the secret, as our provider sends it.
Answer fetch(const std::string &path, const std::string &line, std::size_t stop_after = SIZE_MAX) {
    return fetch_sending(path, clips::secret_line(secret) + line, stop_after);
}

Answer fetch(const std::string &path, const FetchRequest &request, std::size_t stop_after = SIZE_MAX) {
    return fetch(path, request.line(), stop_after);
}

using mavrole_test::eventually;

class FileServerTest : public fake_leases::LeaseTest {
protected:
    FileServerTest() : LeaseTest("mavrole-fs") {
        dir = temp.str();
        path = dir + "/files.sock";
        clip.id = "clip-1";
        clip.peer = "peer-a";
        clip.transfer = 7;
        clip.entries = {{"docs", 0, true},
                        {"docs/a.bin", 1000000, false},
                        {"empty", 0, false},
                        {"big.bin", 64u << 20, false}};
    }
    void TearDown() override {
        if (server) {
            server->stop();
            EXPECT_TRUE(eventually([&] { return server->connections() == 0; }));
            server.reset();
        }
    }
    void start(std::chrono::milliseconds idle = 100ms) {
        files::FileServer::Options options;
        options.secret = secret;
        options.idle_close = idle;
        server = files::FileServer::create(path, options);
        ASSERT_TRUE(server->start());
        server->set_source(source);
        server->serve(clip);
    }

    std::string dir, path;
    clips::Clip clip;
    std::shared_ptr<files::FileServer> server;
};

TEST_F(FileServerTest, SocketIsPrivate) {
    start();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    server->stop();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);  // removed
    EXPECT_TRUE(fetch(path, FetchRequest{"clip-1", 1, {}, {}}).no_answer);
}

TEST_F(FileServerTest, OnlyASocketIsEverRemoved) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    server = files::FileServer::create(path, {secret, 100ms, 64});
    EXPECT_FALSE(server->start());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    server.reset();

    // A folder open to others is not used.
    ::unlink(path.c_str());
    ::chmod(dir.c_str(), 0755);
    server = files::FileServer::create(path, {secret, 100ms, 64});
    EXPECT_FALSE(server->start());
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(FileServerTest, ServesEntriesAndRanges) {
    start(2000ms);  // long enough to keep the lease between the fetches
    struct Case {
        const char *name;
        FetchRequest request;
        std::uint64_t from, count;
    } cases[] = {
        {"whole entry", {"clip-1", 1, {}, {}}, 0, 1000000},
        {"empty entry", {"clip-1", 2, {}, {}}, 0, 0},
        {"middle range", {"clip-1", 1, 300000, 5000}, 300000, 5000},
        {"range across frames", {"clip-1", 1, 100, 600000}, 100, 600000},
        {"offset only", {"clip-1", 1, 999000, {}}, 999000, 1000},
        {"length past the end", {"clip-1", 1, 999990, 100}, 999990, 10},
        {"huge length", {"clip-1", 1, 10, UINT64_MAX}, 10, 999990},
        {"offset past the end", {"clip-1", 1, 5000000, 10}, 0, 0},
        {"empty range", {"clip-1", 1, 10, 0}, 0, 0},
    };
    for (const auto &c : cases) {
        Answer a = fetch(path, c.request);
        EXPECT_TRUE(a.ended) << c.name;
        EXPECT_FALSE(a.failure) << c.name;
        EXPECT_EQ(a.data.size(), c.count) << c.name;
        EXPECT_TRUE(a.data == fake_leases::bytes(1, c.from, c.count) || c.count == 0) << c.name;
    }
    // One lease served them all; it closes as delivered once idle.
    EXPECT_EQ(fake_leases::state().opens, 1);
    EXPECT_TRUE(eventually([] { return fake_leases::closes().size() == 1; }));
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"delivered"});
}

TEST_F(FileServerTest, WhatIsNotServedIsUnavailable) {
    start();
    clips::Clip other = clip;
    other.id = "clip-2";
    server->serve(other);
    struct Case {
        const char *name;
        std::string line;
    } cases[] = {
        {"unknown clip", FetchRequest{"nope", 1, {}, {}}.line()},
        {"entry -1", FetchRequest{"clip-1", -1, {}, {}}.line()},
        {"entry = count", FetchRequest{"clip-1", 4, {}, {}}.line()},
        {"folder", FetchRequest{"clip-1", 0, {}, {}}.line()},
    };
    for (const auto &c : cases) {
        auto start = std::chrono::steady_clock::now();
        Answer a = fetch(path, c.line);
        EXPECT_EQ(a.failure, FetchFailure::unavailable) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.name;
    }
    // No core: unavailable as well.
    server->set_source(nullptr);
    EXPECT_EQ(fetch(path, FetchRequest{"clip-2", 1, {}, {}}).failure, FetchFailure::unavailable);
    // A revoked core opens nothing.
    server->set_source(source);
    source->revoke();
    EXPECT_EQ(fetch(path, FetchRequest{"clip-2", 1, {}, {}}).failure, FetchFailure::unavailable);
    EXPECT_EQ(fake_leases::state().opens, 0);

    // Lines that are no request, or too long, are closed without an answer.
    for (std::string line :
         {std::string("{\"clip\":\"clip-1\"}\n"), std::string("nonsense\n"), std::string(4097, 'x') + "\n"})
        EXPECT_TRUE(fetch(path, line).no_answer) << line.substr(0, 20);
}

TEST_F(FileServerTest, AFailedReadIsInterruptedAndCancelsTheLease) {
    start();
    fake_leases::state().failing_entry = 1;
    EXPECT_EQ(fetch(path, FetchRequest{"clip-1", 1, {}, {}}).failure, FetchFailure::interrupted);
    EXPECT_TRUE(eventually([] { return fake_leases::closes().size() == 1; }));
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"cancelled"});
}

TEST_F(FileServerTest, RefusesAClientWithoutTheSecret) {
    start();
    std::string near = secret;
    near.back() = near.back() == '0' ? '1' : '0';
    const std::string line = FetchRequest{"clip-1", 1, {}, {}}.line();
    for (const std::string &sent : {line, clips::secret_line(clips::new_secret()) + line,
                                    clips::secret_line(near) + line, clips::secret_line(secret + "0") + line,
                                    clips::secret_line("") + line, std::string(200, 'a') + "\n" + line}) {
        Answer a = fetch_sending(path, sent);
        EXPECT_TRUE(a.no_answer) << sent.substr(0, 70);
        EXPECT_TRUE(a.data.empty());
    }
    EXPECT_EQ(fake_leases::state().opens, 0);
    EXPECT_TRUE(fetch(path, line).ended);
}

TEST(FileServerSecret, NoneLetsNobodyIn) {
    mavrole_test::TempDir folder("mavrole-fs");
    ASSERT_FALSE(folder.path().empty());
    auto server = files::FileServer::create(folder.str() + "/files.sock", {});
    ASSERT_TRUE(server->start());
    const std::string line = FetchRequest{"clip-1", 1, {}, {}}.line();
    for (const std::string &sent : {line, clips::secret_line("") + line})
        EXPECT_TRUE(fetch_sending(folder.str() + "/files.sock", sent).no_answer);
    server->stop();
}

// A process of another user is refused, whatever it shows.
TEST(PeerCheck, SameUserOnly) {
    if (::geteuid() != 0) SKIP_OR_FAIL() << "needs root to run a client as another user";
    mavrole_test::TempDir folder("mavrole-peer");
    ASSERT_FALSE(folder.path().empty());
    ::chmod(folder.str().c_str(), 0755);
    std::string path = folder.str() + "/s";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    ASSERT_EQ(clips::SocketStream::unix_address(path, address), 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::chmod(path.c_str(), 0777);
    ASSERT_EQ(::listen(listener, 4), 0);

    for (uid_t uid : {::geteuid(), uid_t(65534)}) {
        pid_t child = ::fork();
        if (child == 0) {
            if (uid != ::geteuid() && (::setgid(65534) != 0 || ::setuid(uid) != 0)) ::_exit(2);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) ::_exit(3);
            char c;
            (void)!::read(fd, &c, 1);  // wait for the check
            ::_exit(0);
        }
        int fd = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(files::peer_is_this_user(fd), uid == ::geteuid()) << uid;
        ::close(fd);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ::close(listener);
}

TEST_F(FileServerTest, AClientGoneMidFileReleasesTheLease) {
    start();
    Answer a = fetch(path, FetchRequest{"clip-1", 3, {}, {}}, 1);
    EXPECT_FALSE(a.ended);
    EXPECT_FALSE(a.data.empty());
    EXPECT_TRUE(eventually([&] { return server->connections() == 0; }));
    EXPECT_TRUE(eventually([] { return fake_leases::closes().size() == 1; }));
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"cancelled"});
    // The next fetch opens a new lease and completes.
    Answer b = fetch(path, FetchRequest{"clip-1", 1, {}, {}});
    EXPECT_TRUE(b.ended);
    EXPECT_EQ(fake_leases::state().opens, 2);
}

TEST_F(FileServerTest, SixteenConcurrentFetchesShareOneLease) {
    clip.entries.clear();
    for (int i = 0; i < 16; ++i)
        clip.entries.push_back({"f" + std::to_string(i), 1000000u + 123457u * i, false});
    start();
    std::vector<Answer> answers(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] { answers[i] = fetch(path, FetchRequest{"clip-1", i, {}, {}}); });
    for (auto &t : threads) t.join();
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(answers[i].ended) << i;
        EXPECT_TRUE(answers[i].data == fake_leases::bytes(i, 0, clip.entries[i].size)) << i;
    }
    EXPECT_EQ(fake_leases::state().opens, 1);
    EXPECT_TRUE(eventually([] { return fake_leases::closes().size() == 1; }));
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"delivered"});
}

// Long ranges are read ahead of the socket by several reads at once: still in order, a
// failure mid-range sends every piece before it and then `interrupted`, and the server
// never has more reads pending than the core lets a device have.
TEST_F(FileServerTest, ReadsAheadInOrderWithinTheCoresLimit) {
    clip.entries.clear();
    for (int i = 0; i < 24; ++i)
        clip.entries.push_back({"f" + std::to_string(i), 3000000u + 77777u * i, false});
    start();
    fake_leases::state().read_delay_ms = 2;
    std::vector<Answer> answers(24);
    std::vector<std::thread> threads;
    for (int i = 0; i < 24; ++i)
        threads.emplace_back([&, i] { answers[i] = fetch(path, FetchRequest{"clip-1", i, {}, {}}); });
    for (auto &t : threads) t.join();
    for (int i = 0; i < 24; ++i) {
        EXPECT_TRUE(answers[i].ended) << i;
        EXPECT_TRUE(answers[i].data == fake_leases::bytes(i, 0, clip.entries[i].size)) << i;
    }
    EXPECT_GT(fake_leases::state().most_reads_running, 1);
    EXPECT_LE(fake_leases::state().most_reads_running, 16);

    fake_leases::state().failing_entry = 5;
    fake_leases::state().failing_from = 1000000;
    Answer a = fetch(path, FetchRequest{"clip-1", 5, {}, {}});
    EXPECT_EQ(a.failure, FetchFailure::interrupted);
    EXPECT_FALSE(a.ended);
    EXPECT_EQ(a.data.size(), 4u * 262144u);  // every piece before the one holding the failing read
    EXPECT_TRUE(a.data == fake_leases::bytes(5, 0, a.data.size()));
}

TEST_F(FileServerTest, RetiringWaitsForTheRunningSend) {
    start();
    // Without a reader: done before retire returns, the clip is gone.
    bool done = false;
    server->retire("unknown", [&] { done = true; });
    EXPECT_TRUE(done);

    fake_leases::state().gated_entry = 1;
    Answer running;
    std::thread reader([&] { running = fetch(path, FetchRequest{"clip-1", 1, {}, {}}); });
    ASSERT_TRUE(eventually([] { return fake_leases::state().opens == 1; }));
    std::atomic<bool> retired{false};
    server->retire("clip-1", [&] { retired = true; });
    EXPECT_FALSE(retired);
    EXPECT_EQ(fetch(path, FetchRequest{"clip-1", 2, {}, {}}).failure, FetchFailure::unavailable);
    fake_leases::open_gate();
    reader.join();
    EXPECT_TRUE(running.ended);
    EXPECT_EQ(running.data.size(), 1000000u);
    EXPECT_TRUE(eventually([&] { return retired.load(); }));
    EXPECT_EQ(fake_leases::closes(), std::vector<std::string>{"delivered"});
    EXPECT_EQ(fetch(path, FetchRequest{"clip-1", 1, {}, {}}).failure, FetchFailure::unavailable);
}

TEST_F(FileServerTest, ClientCountIsCapped) {
    fake_leases::state().gated_entry = 1;
    files::FileServer::Options options{secret, 100ms, 2};
    server = files::FileServer::create(path, options);
    ASSERT_TRUE(server->start());
    server->set_source(source);
    server->serve(clip);
    std::vector<std::thread> held;
    for (int i = 0; i < 2; ++i)
        held.emplace_back([&] { EXPECT_TRUE(fetch(path, FetchRequest{"clip-1", 1, {}, {}}).ended); });
    ASSERT_TRUE(eventually([&] { return server->connections() == 2; }));
    EXPECT_TRUE(fetch(path, FetchRequest{"clip-1", 1, {}, {}}).no_answer);
    fake_leases::open_gate();
    for (auto &t : held) t.join();
}

}  // namespace
