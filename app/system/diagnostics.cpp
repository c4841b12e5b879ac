#include "system/diagnostics.h"

#include <QUuid>

#include "bridge/json_read.h"

namespace system_services {

Diagnostics::Diagnostics(platform::Preferences &defaults, Send send, diagnostics::About about,
                         input::Clock clock)
    : defaults_(defaults),
      send_(std::move(send)),
      about_(std::move(about)),
      clock_(std::move(clock)) {
    const QString key = QString::fromLatin1(pending_key);
    if (std::optional<QString> text = defaults_.text(key)) {
        const auto value = bridge::json_read::parse(text->toStdString());
        if (auto figures = value ? diagnostics::from_stored(*value) : std::nullopt)
            figures_ = std::move(*figures);
    }
    if (defaults_.value(key).isValid()) defaults_.remove(key);
}

void Diagnostics::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on)
        start();
    else
        forget();
}

void Diagnostics::record(const bridge::CoreEventEnvelope &event, const std::optional<std::string> &platform) {
    if (enabled_) diagnostics::record(figures_, event, platform);
}

void Diagnostics::save() {
    if (!enabled_ || figures_.empty()) return;
    defaults_.set_value(QString::fromLatin1(pending_key),
                        QString::fromStdString(diagnostics::to_stored(figures_).dump()));
}

void Diagnostics::start() {
    ++generation_;
    if (!send_) return;  // nowhere to send to: nothing leaves the machine
    loop_ = true;
    next_attempt(first_upload);
}

void Diagnostics::forget() {
    ++generation_;
    ++consent_;
    loop_ = false;
    figures_ = {};
    defaults_.remove(QString::fromLatin1(pending_key));
    defaults_.remove(QString::fromLatin1(install_key));
}

void Diagnostics::next_attempt(double delay) {
    clock_.after(delay, [this, life = lifetime_.token(), generation = generation_] {
        if (life.expired() || generation != generation_) return;
        flush([this, life, generation] {
            if (life.expired() || generation != generation_) return;
            next_attempt(upload_every);
        });
    });
}

Diagnostics::Report Diagnostics::report(const Figures &figures) {
    const QString key = QString::fromLatin1(install_key);
    QString install = defaults_.text(key).value_or(QString());
    // Only an id of our own making is sent: anything else stored there is replaced.
    if (QUuid(install).isNull() || install != install.toLower() || install.size() != 36) {
        install = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        defaults_.set_value(key, install);
    }
    return diagnostics::make_report(figures, install.toStdString(), about_);
}

void Diagnostics::flush(std::function<void()> done) {
    if (!enabled_ || figures_.empty() || !send_) {
        if (done) done();
        return;
    }
    // Events recorded during the upload start new figures.
    Figures taken = std::move(figures_);
    figures_ = {};
    const Report r = report(taken);
    send_(r, [this, life = lifetime_.token(), taken = std::move(taken), consent = consent_,
              done = std::move(done)](bool finished) mutable {
        if (life.expired()) return;
        if (!finished && enabled_ && consent == consent_) {
            // Kept: the older figures keep their places, what came in meanwhile follows.
            taken.merge(figures_);
            figures_ = std::move(taken);
        }
        if (done) done();
    });
}

}  // namespace system_services
