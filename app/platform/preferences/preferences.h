// The application's stored preferences: a flat map of keys to values that outlives the
// process. JSON documents are kept as their text, so a person or a script can read and
// seed them.
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {

// Why the preferences could not be written: where to, and the system's reason.
struct WriteProblem {
    QString path;
    QString reason;
    friend bool operator==(const WriteProblem &, const WriteProblem &) = default;
};

class Preferences {
public:
    // Told after each attempt to write the preferences: none when they reached permanent
    // storage, else why not.
    using WriteObserver = std::function<void(const std::optional<WriteProblem> &problem)>;

    virtual ~Preferences() = default;
    // An invalid QVariant when nothing is stored under the key.
    virtual QVariant value(const QString &key) const = 0;
    virtual void set_value(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Writes what is pending to permanent storage now.
    virtual void sync() = 0;
    // Writes what is pending and tries again what earlier writes could not save (the disk may
    // have room again), and waits: none when nothing is left unsaved, else why it is.
    virtual std::optional<WriteProblem> flush() = 0;
    // Finds out, without changing anything, whether the preferences can be written now (a
    // full disk, a read-only folder): the observer hears the outcome as it hears a write's.
    virtual void probe() = 0;
    // Every key stored now.
    virtual QStringList keys() const = 0;

    // Whether anything stood where the preferences are kept when they were opened, even
    // something that could not be read: a first start finds nothing.
    virtual bool found() const = 0;
    // Keeps the preferences as they were found beside them, under a name of their own, so
    // that no later write loses what could not be read. With `start_over` nothing of them
    // stays in force: every value is dropped and the next write starts the store anew.
    // Answers the name they were kept under, or none when nothing could be kept.
    virtual std::optional<QString> keep_damaged(bool start_over) = 0;

    // Sets who is told what became of each write (an empty function: nobody). It may be
    // called on another thread; once this returns, the previous observer is never called.
    virtual void observe_writes(WriteObserver observer) = 0;

    // The text stored under the key, or none when nothing or something other than text is.
    std::optional<QString> text(const QString &key) const;
};

}  // namespace platform
