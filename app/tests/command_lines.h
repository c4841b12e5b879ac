// Standard input of a helper program the tests drive (a host or a stand-in), read on the
// Qt event loop as one JSON command per line. Each line goes to `command` as parsed (a
// discarded value when it is not JSON); the end of the input quits the application.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

class CommandLines {
public:
    explicit CommandLines(std::function<void(const nlohmann::json &)> command)
        : command_(std::move(command)) {
        QObject::connect(&input_, &QSocketNotifier::activated, [this] { read(); });
    }
    CommandLines(const CommandLines &) = delete;
    CommandLines &operator=(const CommandLines &) = delete;

private:
    void read() {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input_.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        buffered_.append(chunk, std::size_t(n));
        for (std::size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
            const auto line = nlohmann::json::parse(buffered_.substr(0, end), nullptr, false);
            buffered_.erase(0, end + 1);
            command_(line);
        }
    }

    std::function<void(const nlohmann::json &)> command_;
    QSocketNotifier input_{STDIN_FILENO, QSocketNotifier::Read};
    std::string buffered_;
};
