// Whether the clipboard and files get through to each connected device. They travel on a
// second connection (the data link) that the side which accepted the session invites and
// the other side dials, to a port each start chooses anew: a firewall that lets only the
// announced ports through passes the session and stops the link. Only the dialling side
// hears that a dial failed, and each retry again, without the device; the inviting side
// hears nothing. So on both sides a link that is not up within `grace` of the session (or
// of the link's close) counts as blocked, until it comes up.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace model {

class DataLinks : public QObject {
    Q_OBJECT
public:
    // A link that does not stand this long after the session came up or it closed is
    // blocked: a dial waits 4 s at most and the inviting side invites again every 5 s, so
    // this leaves room for three tries.
    static constexpr std::chrono::milliseconds default_grace{15'000};

    // `named` names a device as the log does.
    DataLinks(std::chrono::milliseconds grace, std::function<QByteArray(const std::string &)> named);

    // A session with the device is up; `wanted`: both sides share what rides on a link.
    void connected(const std::string &peer_id, bool wanted);
    // The core's "data_link" event.
    void linked(const std::string &peer_id, bool up);
    // A dial of a link failed (the core does not say for which device): the text is kept
    // for the line that says a link is blocked.
    void dialFailed(const std::string &why);
    // The session ended, or the core stopped (every device).
    void ended(const std::string &peer_id);
    void clear();

    // The devices whose link is blocked now and whose notice the user has not closed,
    // in the order they were found blocked.
    std::vector<std::string> noticed() const;
    // The user closed the device's notice: it stays closed until the link is up again.
    void dismiss(const std::string &peer_id);

signals:
    void changed();

private:
    struct Link {
        bool up = false;
        bool blocked = false;
        bool dismissed = false;
        std::uint64_t blocked_order = 0;
        std::unique_ptr<QTimer> wait;
    };
    void await(const std::string &peer_id, Link &link);
    void timedOut(const std::string &peer_id);

    std::chrono::milliseconds grace_;
    std::function<QByteArray(const std::string &)> named_;
    std::map<std::string, Link> links_;
    std::optional<std::string> lastFailure_;
    std::uint64_t blockedCount_ = 0;
};

}  // namespace model
