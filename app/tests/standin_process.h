// A stand-in service run as a program of its own on the test's bus: it prints
// {"ready": true} once registered, then one JSON line per thing it was asked, and reads
// one JSON command per line.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class StandInProcess {
public:
    using Json = nlohmann::json;

    explicit StandInProcess(const char *program) {
        process_.setProgram(QString::fromLocal8Bit(program));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        const auto ready = next(10000);
        EXPECT_TRUE(ready && ready->value("ready", false)) << program << " did not start";
    }
    ~StandInProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
    StandInProcess(const StandInProcess &) = delete;
    StandInProcess &operator=(const StandInProcess &) = delete;

    // The next line it printed, within the time given; with `pump` false this thread's
    // event loop does not run meanwhile.
    std::optional<Json> next(int ms = 3000, bool pump = true) {
        QElapsedTimer t;
        t.start();
        while (!process_.canReadLine()) {
            if (t.elapsed() > ms) return std::nullopt;
            if (pump) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            process_.waitForReadyRead(5);
        }
        return Json::parse(process_.readLine().toStdString(), nullptr, false);
    }
    // The next event of that name; earlier ones are skipped.
    std::optional<Json> expect(const std::string &name, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            auto line = next(static_cast<int>(ms - t.elapsed()));
            if (!line) return std::nullopt;
            if (line->value("event", "") == name) return line;
        }
        return std::nullopt;
    }
    // Nothing of that name within the time given.
    bool quiet(const std::string &name, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            auto line = next(static_cast<int>(ms - t.elapsed()));
            if (line && line->value("event", "") == name) return false;
        }
        return true;
    }
    void send(const Json &command) {
        process_.write(QByteArray::fromStdString(command.dump() + "\n"));
        process_.waitForBytesWritten(1000);
    }

private:
    QProcess process_;
};
