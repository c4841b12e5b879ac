// A private X server for one test: Xvfb started with -displayfd and -nolisten tcp,
// stopped when the object goes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace mavrole_test {

class Xvfb {
public:
    explicit Xvfb(std::vector<std::string> extra = {}, std::string size = "1280x800x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The read end goes first: it may be descriptor 3 itself.
            close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            // -noreset: the server outlives its clients coming and going between checks.
            std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten",
                                          "tcp",  "-screen",    "0", size};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') {
                name_ = ":" + number;
                break;
            }
            number += c;
        }
        close(fds[0]);
    }
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string &display() const { return name_; }
    // Stops the server or lets it go on (SIGSTOP, SIGCONT): a server that reads nothing.
    void pause(bool stopped) {
        if (pid_ > 0) kill(pid_, stopped ? SIGSTOP : SIGCONT);
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace mavrole_test
