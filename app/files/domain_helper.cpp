#include "files/domain_helper.h"

#include "clips/executables.h"
#include "clips/secret.h"
#include "files/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace files {

namespace {
// More than any answer of the tool; the rest is read and dropped so that it never blocks.
constexpr qsizetype output_limit = 64 << 20;
}  // namespace

// The runs under way, shared by a helper and its copies.
struct DomainHelper::Runs {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};

DomainHelper::DomainHelper() : DomainHelper(clips::libexec_executable(clips::helper_name)) {}

// The helper and the provider beside it, open from the start (-1 where missing).
struct DomainHelper::Files {
    explicit Files(const std::string &helper) {
        const auto open = [](const std::string &path) {
            return path.empty() ? -1 : clips::high_descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        };
        this->helper = open(helper);
        const auto slash = helper.rfind('/');
        if (this->helper >= 0 && slash != std::string::npos)
            provider = open(helper.substr(0, slash + 1) + clips::provider_name);
    }
    ~Files() {
        if (helper >= 0) ::close(helper);
        if (provider >= 0) ::close(provider);
    }
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;
    int helper = -1;
    int provider = -1;
};

DomainHelper::DomainHelper(std::string executable)
    : executable_(std::move(executable)),
      runs_(std::make_shared<Runs>()),
      files_(std::make_shared<Files>(executable_.size() > 1 && executable_.front() == '/' ? executable_
                                                                                          : std::string())) {}

bool DomainHelper::wait_for_runs(std::chrono::milliseconds limit) const {
    std::unique_lock hold(runs_->lock);
    return runs_->ended.wait_for(hold, limit, [this] { return runs_->running == 0; });
}

DomainHelper::Result DomainHelper::run_now(const std::vector<std::string> &arguments,
                                           const std::string &input) const {
    Result result;
    if (files_->helper < 0) return result;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    // The input goes through a socket: a tool that exits without reading it gives EPIPE
    // on send(MSG_NOSIGNAL), where a pipe would send SIGPIPE to the whole application.
    int in[2] = {-1, -1};
    if (!input.empty() && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    const int secret = secret_.empty() ? -1 : clips::secret_pipe(secret_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (in[1] >= 0) posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    // The sources lie above the numbers they go to, so no step overwrites a later one's.
    if (secret >= 0) {
        posix_spawn_file_actions_adddup2(&actions, secret, clips::secret_descriptor);
        if (files_->provider >= 0)
            posix_spawn_file_actions_adddup2(&actions, files_->provider, clips::provider_descriptor);
    }
    // The opened helper is run through its descriptor, kept open across the exec (a script
    // is read through it by its interpreter); the helper closes it for what it starts.
    posix_spawn_file_actions_adddup2(&actions, files_->helper, files_->helper);
    const std::string file = "/proc/self/fd/" + std::to_string(files_->helper);
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(executable_);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (secret >= 0) ::close(secret);
    ::close(out[1]);
    if (in[1] >= 0) ::close(in[1]);
    if (spawned != 0) {
        ::close(out[0]);
        if (in[0] >= 0) ::close(in[0]);
        qCWarning(files_log, "domain helper could not start: %s", std::strerror(spawned));
        return result;
    }
    std::size_t written = 0;
    auto end_input = [&] {
        if (in[0] >= 0) ::close(in[0]);
        in[0] = -1;
    };
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[0], POLLOUT, 0}};
        if (::poll(fds, in[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in[0] >= 0 && fds[1].revents != 0) {
            const std::size_t piece = std::min(input.size() - written, sizeof buffer);
            const ssize_t n = ::send(in[0], input.data() + written, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) end_input();
        }
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (result.output.size() < output_limit) result.output.append(buffer, n);
    }
    end_input();
    ::close(out[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            result.status = helper_missing;
            return result;
        }
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

void DomainHelper::run(std::vector<std::string> arguments, QObject *context,
                       std::function<void(int, QString)> done, std::string input) const {
    QPointer<QObject> receiver(context);
    const bool answer = context != nullptr && done;
    {
        std::lock_guard hold(runs_->lock);
        ++runs_->running;
    }
    QThreadPool::globalInstance()->start([helper = *this, arguments = std::move(arguments), receiver, answer,
                                          done = std::move(done), input = std::move(input)]() mutable {
        Result result = helper.run_now(arguments, input);
        {
            std::lock_guard hold(helper.runs_->lock);
            --helper.runs_->running;
        }
        helper.runs_->ended.notify_all();
        if (!answer) return;
        // The application object outlives every pool job (it waits for them when it goes);
        // the receiver may not, so it is asked for on the main thread.
        QCoreApplication *app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [receiver, done = std::move(done), status = result.status,
             output = QString::fromUtf8(result.output)] {
                if (receiver) done(status, output);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace files
