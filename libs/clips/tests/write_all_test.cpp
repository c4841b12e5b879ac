#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "clips/write_all.h"
#include "interrupting.h"

namespace clips {
namespace {

// A pipe takes 64 KiB at a time and signals without SA_RESTART interrupt the blocked
// writer: every byte still arrives, once and in order.
TEST(WriteAll, ShortAndInterruptedWritesDeliverEverything) {
    tests::InterruptingSignal interrupting;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string payload(2 << 20, 0);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);

    std::atomic<bool> done{false};
    int result = -1;
    std::thread writer([&] {
        result = write_all(fds[1], payload.data(), payload.size());
        ::close(fds[1]);
        done = true;
    });
    std::thread poker = tests::InterruptingSignal::keep_sending(writer.native_handle(), done);
    std::string got;
    char buffer[5000];  // reads smaller than the pipe, so the writer blocks
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    poker.join();
    ::close(fds[0]);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(got == payload);
    EXPECT_GT(interrupting.count(), 0);
}

// With an offset the bytes land there and the descriptor's position stays; without one
// they go at the position. A failing write gives its errno.
TEST(WriteAll, AtAnOffsetOrThePositionAndFailures) {
    char path[] = "/tmp/clips-write-all-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    EXPECT_EQ(write_all(fd, "abcdef", 6), 0);
    EXPECT_EQ(write_all(fd, "XY", 2, 2), 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 6);
    EXPECT_EQ(write_all(fd, "gh", 2), 0);
    EXPECT_EQ(write_all(fd, "", 0, 100), 0);
    char back[9] = {};
    EXPECT_EQ(::pread(fd, back, 8, 0), 8);
    EXPECT_STREQ(back, "abXYefgh");
    ::close(fd);

    const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    EXPECT_EQ(write_all(read_only, "x", 1), EBADF);
    EXPECT_EQ(write_all(read_only, "x", 1, 0), EBADF);
    ::close(read_only);
}

}  // namespace
}  // namespace clips
