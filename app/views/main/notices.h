// The banners at the top of the main window: the conditions that need the user, each
// with one action, always in the order core failure, last error, the program's notices,
// devices the clipboard and files cannot reach, pairing requests turned away,
// Accessibility, pointer lock.
#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "views/style/palette.h"

class QVBoxLayout;
class QPushButton;

namespace views {

// A notice of the program's own, until the user closes it.
struct NoticeText {
    QString title;
    QString detail;
    friend bool operator==(const NoticeText &, const NoticeText &) = default;
};

// A connected device that the clipboard and files cannot reach.
struct BlockedLink {
    std::string peer_id;
    QString name;  // peer text, made safe
    friend bool operator==(const BlockedLink &, const BlockedLink &) = default;
};

struct NoticesState {
    std::optional<QString> core_failure;  // the start failure message while the core failed
    std::optional<QString> last_error;    // the model's last error text
    bool accessibility_missing = false;   // input trust is missing
    bool pointer_locked = false;
    std::vector<NoticeText> messages;  // the program's notices, oldest first
    // What to do about the core's failure; none: make sure no other copy of the program runs.
    std::optional<QString> core_failure_advice = std::nullopt;
    // Pairing requests nobody here asked for are refused for now, after this user declined
    // one: until `pairing_resumes`, when known.
    bool pairing_paused = false;
    std::optional<QDateTime> pairing_resumes = std::nullopt;
    // A device whose request was turned away while a pairing was under way: its name (peer
    // text, made safe), and whether its row offers "Connect". Told instead of the pause.
    std::optional<QString> turned_away = std::nullopt;
    bool turned_away_listed = false;
    // Devices the clipboard and files cannot reach, in the order they were found blocked.
    std::vector<BlockedLink> blocked_links = {};
    friend bool operator==(const NoticesState &, const NoticesState &) = default;
};

struct NoticesActions {
    std::function<void()> retry;                     // start the core again
    std::function<void()> close_error;               // clear the last error
    std::function<void()> authorize;                 // open the permission guide
    std::function<void()> unlock;                    // unlock the pointer
    std::function<void(std::size_t)> close_message;  // dismiss one of the program's notices
    std::function<void()> close_pairing;             // dismiss the turned-away requests notice
    std::function<void(const std::string &)> close_blocked_link = {};  // until the device's link is up
};

// One banner: a tinted symbol, a title, an optional detail (both selectable) and one
// button, on a rounded background of the tint at 10 %.
class Notice : public QWidget {
    Q_OBJECT
public:
    Notice(const QString &symbol, Tint tint, const QString &title, const std::optional<QString> &detail,
           QPushButton *action, QWidget *parent = nullptr);
    Tint tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint tint_;
};

class Notices : public QWidget {
    Q_OBJECT
public:
    explicit Notices(NoticesActions actions, QWidget *parent = nullptr);
    void setState(const NoticesState &state);
    const NoticesState &state() const { return state_; }
    // The banners shown now, top to bottom.
    QList<Notice *> notices() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    NoticesActions actions_;
    NoticesState state_;
    QVBoxLayout *column_;
    bool built_ = false;
};

}  // namespace views
