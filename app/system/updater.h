// Update checks. There is no update framework on Linux: the update feed is read, and a
// newer release is shown with its link, which is opened in the user's browser only when
// the user asks. Nothing downloaded is ever run.
//
// The feed is the build's own (a CMake setting, empty by default) or the "MavroleFeedURL"
// preference, read again at every check; without either, updates are unavailable. While
// automatic checks are on, the feed is read a minute after start and then once a day;
// what they find is announced by UpdateNotifications.
#pragma once

#include <memory>
#include <optional>

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "input/clock.h"
#include "platform/preferences/preferences.h"
#include "system/appcast.h"

class QNetworkReply;

namespace system_services {

class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char *feed_key = "MavroleFeedURL";
    static constexpr const char *automatic_key = "mavrole.updates.automatic";
    static constexpr int timeout_ms = 30000;
    static constexpr qint64 feed_limit = 1 << 20;  // bytes read of a feed at most
    static constexpr double first_check = 60;      // seconds after start or switching on
    static constexpr double check_every = 86400;

    enum class State { idle, checking, upToDate, newer, failed };

    struct Options {
        QString built_in_feed;  // empty: none
        QString version;        // this program's short version
        int timeout = timeout_ms;
        input::Clock clock = input::system_clock();
        // Opens a link in the user's browser.
        std::function<void(const QUrl &)> open_url;
    };

    // Available when `enabled` and a feed is named (built in, or the preference at start).
    Updater(bool enabled, platform::Preferences &defaults, Options options);
    ~Updater() override;

    bool isAvailable() const { return available_; }
    // Automatic checks; kept in the preferences, off until the user turns them on.
    bool automaticallyChecks() const { return automatic_; }
    void setAutomaticallyChecks(bool on);
    // "1.2.0 (42)": the short version and the build; "?" for a part the build lacks.
    static QString version();
    static QString version_text(const QString &short_version, const QString &build);

    // The check action of the menu and the settings: reads the feed now. Nothing happens
    // while updates are unavailable or a check is running.
    void checkForUpdates();
    State state() const { return state_; }
    // This program's short version, as the checks compare it.
    const QString &thisVersion() const { return options_.version; }
    // The newest release above this one found by the last check that read the feed.
    const std::optional<Release> &newerVersion() const { return newer_; }
    // Opens the newer release's page in the browser; nothing when there is none.
    void openNewerVersion();
    // Opens that release's page in the browser.
    void open(const Release &release);
    // The feed the next check reads: the preference when set, else the built-in one.
    QString feedURLString() const;

signals:
    void automaticallyChecksChanged();
    void stateChanged();
    void newerVersionChanged();
    // A check found a release above this one (newerVersion()); `automatic`: the check ran
    // by itself, not because the user asked. Each check that finds one says so again.
    void newerVersionFound(bool automatic);

private:
    void check(bool automatic);
    void finish(QNetworkReply *reply);
    void setState(State state);
    void schedule(double delay);

    platform::Preferences &defaults_;
    Options options_;
    bool available_ = false;
    bool automatic_ = false;
    State state_ = State::idle;
    std::optional<Release> newer_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    bool replyAutomatic_ = false;  // the running check is an automatic one
    long generation_ = 0;          // an automatic check scheduled before switching off does nothing
    input::Lifetime lifetime_;
};

}  // namespace system_services
