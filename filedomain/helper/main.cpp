// mavrole-files: manages the file domain for the application. "Registering" the domain
// mounts the file provider at $XDG_RUNTIME_DIR/mavrole/clipboard; "removing" unmounts it
// (lazily while a reader holds a file; the provider ends once the mount is gone);
// "signalling" tells the provider to re-read the published clips. One verb per run.
//
// "publish --names-on-stdin <clip>" is "publish <clip> <name>…" with the names read from
// standard input, each ended by a NUL byte: thousands of top-level names overflow the
// system's limit on a command line (E2BIG). The option is only recognised in place of the
// clip id, which never starts with "-", so no name can be taken for it.
//
// Started by the program, the tool finds the program's secret on descriptor 3 and the
// program's own provider on descriptor 4 (see clips/secret.h): a provider it mounts gets the
// secret, without which the program's file server answers nothing, and runs from the file
// the program opened at its start, so an upgrade under the program changes nothing.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "clips/clip_tree.h"
#include "clips/executables.h"
#include "clips/files_group.h"
#include "clips/mount_info.h"
#include "clips/secret.h"
#include "clips/write_all.h"

extern char **environ;

namespace {

constexpr const char *usage = "usage: mavrole-files publish <clip> <name>… | signal | status | remove";
constexpr const char *signal_attribute = "user.mavrole.signal";
constexpr const char *filesystem_type = "fuse.mavrole-files";

// What the program handed over at the start of this run (see the top of this file).
struct Handed {
    std::string secret;
    bool provider = false;
};
Handed handed;

void take_handed() {
    // Nothing else this tool was given goes on to the programs it starts.
    (void)::close_range(clips::provider_descriptor + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    handed.secret = clips::take_secret();
    struct stat st {};
    handed.provider = !handed.secret.empty() && ::fstat(clips::provider_descriptor, &st) == 0 &&
                      S_ISREG(st.st_mode) && ::fcntl(clips::provider_descriptor, F_SETFD, FD_CLOEXEC) == 0;
}

// Writes all of text; a closed or failing stream ends the attempt, since the exit status
// already says what happened.
void write_all(int fd, const std::string &text) { (void)clips::write_all(fd, text.data(), text.size()); }

[[noreturn]] void fail(int status, const std::string &message) {
    write_all(STDERR_FILENO, "mavrole-files: " + message + "\n");
    std::_Exit(status);
}

std::string mountpoint() {
    auto container = clips::container();
    if (!container) fail(4, "no manager for the domain");
    return *container + "/" + clips::mount_name;
}

// Whether our file system is mounted at the domain's place.
bool registered(const std::string &at) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) fail(4, std::string("cannot list mounts: ") + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    for (const auto &m : clips::parse_mountinfo(text.str()))
        if (m.point == at && m.type == filesystem_type) return true;
    return false;
}

// Domain switched off by the user: a marker in the user's configuration.
bool user_enabled() {
    std::string base;
    if (const char *c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
        base = c;
    else if (const char *h = std::getenv("HOME"); h && h[0] == '/')
        base = std::string(h) + "/.config";
    else
        return true;
    return ::access((base + "/mavrole/files-disabled").c_str(), F_OK) != 0;
}

struct Run {
    int status = -1;
    std::string err;
};

// Runs a program by absolute path with an argument list (no shell), collecting stderr. With
// `file`, that file is run under the program's name; with `secret`, it is on descriptor 3.
Run run(const std::string &program, std::vector<std::string> args, const std::string &file = {},
        const std::string &secret = {}) {
    Run result;
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return result;
    const int handing = secret.empty() ? -1 : clips::secret_pipe(secret);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (handing >= 0) posix_spawn_file_actions_adddup2(&actions, handing, clips::secret_descriptor);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const std::string &running = file.empty() ? program : file;
    int spawned = posix_spawn(&pid, running.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (handing >= 0) ::close(handing);
    if (spawned != 0) {
        ::close(pipefd[0]);
        result.err = program + ": " + std::strerror(spawned);
        return result;
    }
    // The provider's detached child keeps a copy of stderr only until it redirects it.
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (result.err.size() < 65536) result.err.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

std::string last_line(std::string text, const std::string &prefix) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    auto nl = text.rfind('\n');
    if (nl != std::string::npos) text = text.substr(nl + 1);
    if (text.compare(0, prefix.size(), prefix) == 0) text = text.substr(prefix.size());
    return text;
}

std::string fusermount() {
    for (const char *p : {"/usr/bin/fusermount3", "/bin/fusermount3"})
        if (::access(p, X_OK) == 0) return p;
    return "/usr/bin/fusermount3";
}

int unmount(const std::string &at, bool lazy) {
    auto r = run(fusermount(), {lazy ? "-uz" : "-u", at});
    if (r.status != 0) fail(4, r.err.empty() ? "could not unmount " + at : last_line(r.err, "fusermount3: "));
    return 0;
}

// Unmounts at once, or lazily while a reader still holds a file: the mount leaves the tree
// now and the provider ends when the last reader lets go.
void unmount_soon(const std::string &at) {
    if (run(fusermount(), {"-u", at}).status != 0) unmount(at, true);
}

// Runs of the tool may overlap (a publish beside a status, a remove at exit); the lock
// keeps one from mounting while another mounts or unmounts.
struct DomainLock {
    explicit DomainLock(const std::string &at) {
        fd = ::open((at + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) fail(4, at + ".lock: " + std::strerror(errno));
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~DomainLock() { ::close(fd); }
    DomainLock(const DomainLock &) = delete;
    DomainLock &operator=(const DomainLock &) = delete;
    int fd;
};

// The domain's manager: the mounted provider, mounted first when missing.
std::string manager() {
    std::string at = mountpoint();
    DomainLock lock(at);
    if (registered(at)) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) return at;
        if (errno != ENOTCONN) fail(4, at + ": " + std::strerror(errno));
        unmount(at, true);  // the provider died; its mount is a dead end
    }
    std::string provider = clips::libexec_executable(clips::provider_name);
    const std::string file =
        handed.provider ? "/proc/self/fd/" + std::to_string(clips::provider_descriptor) : std::string();
    auto r = run(provider, {at}, file, handed.secret);
    if (r.status != 0)
        fail(4, r.err.empty() ? "the file provider could not start"
                              : last_line(r.err, "mavrole-files-provider: "));
    if (!registered(at)) fail(4, "no manager for the domain");
    return at;
}

void signal_working_set(const std::string &at) {
    if (::setxattr(at.c_str(), signal_attribute, "1", 1, 0) != 0) fail(4, std::strerror(errno));
}

bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names of "publish --names-on-stdin": every name ended by a NUL byte, none empty.
std::vector<std::string> names_from_stdin() {
    constexpr std::size_t limit = 64u << 20;  // far more than any offer's top level
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(4, std::string("cannot read the names: ") + std::strerror(errno));
        if (n == 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
        if (all.size() > limit) fail(2, usage);
    }
    if (all.empty() || all.back() != '\0') fail(2, usage);
    std::vector<std::string> names;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void publish(const std::string &clip, const std::vector<std::string> &names) {
    std::string at = manager();
    if (registered(at) && !user_enabled()) fail(3, "the extension is turned off");
    signal_working_set(at);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<std::string> folder;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!folder) {
            struct stat st {};
            std::string candidate = at + "/" + clip;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder = candidate;
        }
        if (folder) {
            bool all = true;
            for (const auto &name : names)
                if (!exists(*folder + "/" + name)) {
                    all = false;
                    break;
                }
            if (all) {
                write_all(STDOUT_FILENO, *folder + "\n");
                std::_Exit(0);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fail(4, folder ? "its placeholders never appeared" : "the clip never appeared");
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) fail(2, usage);
    take_handed();
    const std::string &verb = args[0];
    if (verb == "publish") {
        if (args.size() < 3) fail(2, usage);
        const bool from_stdin = args[1] == clips::names_on_stdin;
        if (from_stdin && args.size() != 3) fail(2, usage);
        const std::string &clip = from_stdin ? args[2] : args[1];
        // A clip id is one path component, not starting with "-", and the names lie inside
        // its folder; anything else could point the answer outside the domain.
        if (!clips::acceptable_path(clip) || clip.front() == '-' || clip.find('/') != std::string::npos)
            fail(2, usage);
        std::vector<std::string> names =
            from_stdin ? names_from_stdin() : std::vector<std::string>(args.begin() + 2, args.end());
        for (const auto &name : names)
            if (!clips::acceptable_path(name)) fail(2, usage);
        publish(clip, names);
    } else if (verb == "signal") {
        signal_working_set(manager());
    } else if (verb == "status") {
        std::string at = manager();
        if (registered(at) && !user_enabled()) fail(3, "the extension is turned off");
    } else if (verb == "remove") {
        // Without the shared folder nothing can be mounted, so nothing is to be removed.
        if (auto container = clips::container()) {
            std::string at = *container + "/" + clips::mount_name;
            DomainLock lock(at);
            if (registered(at)) unmount_soon(at);
        }
    } else {
        fail(2, usage);
    }
    return 0;
}
