// The lines logged while a LogLines lives that its filter keeps. One at a time: Qt's
// message handler is the process's.
#pragma once

#include <QStringList>
#include <QtGlobal>

class LogLines {
public:
    // Whether a line of this type and category is kept.
    using Keep = bool (*)(QtMsgType type, const char *category);

    explicit LogLines(Keep keep) {
        kept() = keep;
        lines().clear();
        previous_ = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() { qInstallMessageHandler(previous_); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    static QStringList &lines() {
        static QStringList captured;
        return captured;
    }

private:
    static Keep &kept() {
        static Keep keep = nullptr;
        return keep;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (kept()(type, context.category ? context.category : "")) lines().append(text);
    }
    QtMessageHandler previous_;
};
