#include "clips/secret.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Secret, FreshHexEachTime) {
    const std::string a = clips::new_secret(), b = clips::new_secret();
    EXPECT_EQ(a.size(), clips::secret_size);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(clips::same_secret(a, a));
    EXPECT_FALSE(clips::same_secret(a, b));
    EXPECT_FALSE(clips::same_secret(a, a.substr(1)));
    EXPECT_FALSE(clips::same_secret("", ""));
}

// What a started program finds on descriptor 3: the handed secret once, then nothing; a
// descriptor 3 that is no pipe, or holds no secret, gives nothing and stays open.
TEST(Secret, TakenFromDescriptorThreeOnly) {
    const std::string secret = clips::new_secret();
    struct Case {
        const char *name;
        int given;  // what the child gets on descriptor 3, -1: nothing
        std::string found;
        bool open_after;
    };
    const int handed = clips::secret_pipe(secret);
    ASSERT_GE(handed, 10);
    EXPECT_NE(::fcntl(handed, F_GETFD) & FD_CLOEXEC, 0);
    const int wrong = clips::secret_pipe("not a secret");
    const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const Case cases[] = {{"handed", handed, secret, false},
                          {"other text", wrong, "", true},
                          {"a file", file, "", true},
                          {"nothing", -1, "", false}};
    for (const auto &c : cases) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (c.given >= 0)
                ::dup2(c.given, clips::secret_descriptor);
            else
                ::close(clips::secret_descriptor);
            const bool found = clips::take_secret() == c.found;
            const bool open = ::fcntl(clips::secret_descriptor, F_GETFD) >= 0;
            const bool again = clips::take_secret().empty();
            ::_exit(found && open == c.open_after && again ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
    for (int fd : {handed, wrong, file}) ::close(fd);
}

}  // namespace
