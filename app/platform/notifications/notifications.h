// The desktop's notifications: a banner with the default sound, shown at once, and a
// report when the user clicks one. One that tells of a state (not an event) is tagged, so
// that a newer text replaces it in place and it goes when the state ends.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace platform {

struct Notification {
    QString title;
    QString body;       // plain text
    QString action;     // the label of its action (clicking it), empty for none
    QString category;   // the kind of event it tells of, e.g. "transfer.complete"
    QStringList paths;  // kept with it and handed back when it is clicked
    // What clicking it does; when empty, `clicked` below gets its paths.
    std::function<void()> activated;
    // Names it for `withdraw`; a post with the tag of one still shown replaces that one.
    QString tag = {};
};

class Notifications {
public:
    virtual ~Notifications() = default;
    // Gets ready to post and to hear clicks; later calls do nothing.
    virtual void start() = 0;
    // Shows one notification. No service, or one the user turned off, drops it silently.
    virtual void post(const Notification &notification) = 0;
    // Shows one as the process ends: returns once the service has it (or a short while
    // has passed), so the end of the process does not lose it. Clicks on it go nowhere.
    virtual void post_before_exit(const Notification &notification) { post(notification); }
    // Takes back the notification posted with this tag, if it is still shown.
    virtual void withdraw(const QString &tag) { (void)tag; }

    // A notification posted here was clicked: the paths it was posted with. Main thread.
    std::function<void(const QStringList &paths)> clicked;
};

}  // namespace platform
