#include "system/updater.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "system/service_url.h"
#include "system/version.h"

namespace system_services {

Q_LOGGING_CATEGORY(updates_log, "mavrole.updates", QtInfoMsg)

Updater::Updater(bool enabled, platform::Preferences &defaults, Options options)
    : defaults_(defaults),
      options_(std::move(options)) {
    if (!options_.open_url) options_.open_url = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    available_ = enabled && !feedURLString().isEmpty();
    automatic_ = defaults_.value(QString::fromLatin1(automatic_key)).toBool();
    if (available_ && automatic_) schedule(first_check);
}

Updater::~Updater() {
    if (reply_) reply_->abort();
}

QString Updater::version() { return version_text(short_version(), build_number()); }

QString Updater::version_text(const QString &short_text, const QString &build) {
    return (short_text.isEmpty() ? QStringLiteral("?") : short_text) + QStringLiteral(" (") +
           (build.isEmpty() ? QStringLiteral("?") : build) + QLatin1Char(')');
}

QString Updater::feedURLString() const {
    const QString preferred = defaults_.text(QString::fromLatin1(feed_key)).value_or(QString()).trimmed();
    return preferred.isEmpty() ? options_.built_in_feed.trimmed() : preferred;
}

void Updater::setAutomaticallyChecks(bool on) {
    if (on == automatic_) return;
    automatic_ = on;
    defaults_.set_value(QString::fromLatin1(automatic_key), on);
    ++generation_;
    if (on && available_) schedule(first_check);
    emit automaticallyChecksChanged();
}

void Updater::schedule(double delay) {
    options_.clock.after(delay, [this, life = lifetime_.token(), generation = generation_] {
        if (life.expired() || generation != generation_ || !automatic_) return;
        check(true);
        schedule(check_every);
    });
}

void Updater::setState(State state) {
    if (state == state_) return;
    state_ = state;
    emit stateChanged();
}

void Updater::checkForUpdates() { check(false); }

void Updater::check(bool automatic) {
    if (!available_ || reply_) return;
    const QString feed = feedURLString();
    const QUrl url = service_url(feed);
    if (url.isEmpty()) {
        qCWarning(updates_log, "update feed refused (https, or http to this machine only): %s",
                  qPrintable(feed));
        setState(State::failed);
        return;
    }
    // Made on first use: a program that never checks has no network access manager.
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(options_.timeout);
    QNetworkReply *reply = network_->get(request);
    reply_ = reply;
    replyAutomatic_ = automatic;
    // A feed is small; one that keeps on coming is cut off.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > feed_limit) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    setState(State::checking);
}

void Updater::finish(QNetworkReply *reply) {
    reply->deleteLater();
    if (reply_ == reply) reply_ = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(updates_log, "update check failed: %s", qPrintable(reply->errorString()));
        setState(State::failed);
        return;
    }
    const std::optional<Appcast> feed = read_appcast(reply->read(feed_limit));
    if (!feed) {
        qCWarning(updates_log, "update feed unreadable");
        setState(State::failed);
        return;
    }
    if (feed->skipped > 0)
        qCInfo(updates_log, "update feed, entries without a version or a link: %d", feed->skipped);
    std::optional<Release> newer = newest_above(*feed, options_.version);
    if (newer != newer_) {
        newer_ = std::move(newer);
        emit newerVersionChanged();
    }
    setState(newer_ ? State::newer : State::upToDate);
    if (newer_) emit newerVersionFound(replyAutomatic_);
}

void Updater::openNewerVersion() {
    if (newer_) open(*newer_);
}

void Updater::open(const Release &release) { options_.open_url(release.link); }

}  // namespace system_services
