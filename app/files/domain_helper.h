// Runs the domain helper tool (mavrole-files) for the application: one verb per run, as
// an argument list (never through a shell), off the main thread. The tool is found beside
// the application through /proc/self/exe, never through PATH, and opened once: every run
// runs that file, and the helper mounts the provider the helper found beside it then, so a
// package upgraded or removed under the running program changes nothing until it restarts
// (and quitting still unmounts). Each run gets this run's secret and that provider as
// clips/secret.h says.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace files {

// What the application answers for a tool that is missing or could not be started.
inline constexpr int helper_missing = 127;

class DomainHelper {
public:
    // The tool beside the application (libexec/mavrole or the build tree).
    DomainHelper();
    explicit DomainHelper(std::string executable);

    const std::string &executable() const { return executable_; }
    // The secret every later run hands over (for this helper and its copies made after).
    void set_secret(std::string secret) { secret_ = std::move(secret); }

    // Runs the tool once with `arguments` on a pool thread: its standard output is read
    // to the end, then the exit status is taken. `done` gets the status (127 when the tool
    // is missing or could not start, 128 + the signal when one ended it) and the output as
    // UTF-8 text, exactly once, on the main thread, and only while `context` lives. Without
    // a context nothing is called back. With `input`, the tool's standard input carries it
    // (written while the output is read, so neither side waits on the other; what the tool
    // leaves unread is dropped); without, standard input is the application's, like
    // standard error. Any thread may call it.
    void run(std::vector<std::string> arguments, QObject *context,
             std::function<void(int status, QString output)> done = {}, std::string input = {}) const;

    // The same, blocking the calling thread (never the main one).
    struct Result {
        int status = helper_missing;
        QByteArray output;
    };
    Result run_now(const std::vector<std::string> &arguments, const std::string &input = {}) const;

    // Waits until the runs that `run` started from this helper or its copies have ended,
    // for at most `limit`; answers whether they have. A run that mounts the domain after
    // the removal at exit would leave it and its provider behind.
    bool wait_for_runs(std::chrono::milliseconds limit) const;

private:
    struct Runs;
    struct Files;
    std::string executable_;
    std::shared_ptr<Runs> runs_;
    std::shared_ptr<const Files> files_;
    std::string secret_;
};

}  // namespace files
