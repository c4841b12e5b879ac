#include "model/data_links.h"

#include <algorithm>

#include "bridge/log.h"
#include "peertext/peer_text.h"

namespace model {

DataLinks::DataLinks(std::chrono::milliseconds grace, std::function<QByteArray(const std::string &)> named)
    : grace_(grace),
      named_(std::move(named)) {}

void DataLinks::connected(const std::string &peer_id, bool wanted) {
    if (!wanted) {
        ended(peer_id);
        return;
    }
    Link &link = links_[peer_id];
    if (!link.up && !(link.wait && link.wait->isActive()) && !link.blocked) await(peer_id, link);
}

void DataLinks::linked(const std::string &peer_id, bool up) {
    auto found = links_.find(peer_id);
    if (!up) {
        // A link of a session that is no longer known closes with it: nothing to wait for.
        if (found == links_.end() || !found->second.up) return;
        found->second.up = false;
        await(peer_id, found->second);
        return;
    }
    // Up before the session was told (or for a session that wants none): known from now on.
    Link &link = found != links_.end() ? found->second : links_[peer_id];
    link.up = true;
    if (link.wait) link.wait->stop();
    lastFailure_.reset();
    if (!link.blocked) return;
    link.blocked = false;
    link.dismissed = false;
    qCInfo(core_log, "the clipboard and files reach %s again", named_(peer_id).constData());
    emit changed();
}

void DataLinks::dialFailed(const std::string &why) { lastFailure_ = peertext::safe_text(why); }

void DataLinks::ended(const std::string &peer_id) {
    auto found = links_.find(peer_id);
    if (found == links_.end()) return;
    const bool was_blocked = found->second.blocked;
    links_.erase(found);
    if (was_blocked) emit changed();
}

void DataLinks::clear() {
    const bool any_blocked =
        std::any_of(links_.begin(), links_.end(), [](const auto &entry) { return entry.second.blocked; });
    links_.clear();
    lastFailure_.reset();
    if (any_blocked) emit changed();
}

std::vector<std::string> DataLinks::noticed() const {
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    for (const auto &[id, link] : links_)
        if (link.blocked && !link.dismissed) ordered.emplace_back(link.blocked_order, id);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> out;
    for (auto &[order, id] : ordered) out.push_back(std::move(id));
    return out;
}

void DataLinks::dismiss(const std::string &peer_id) {
    auto found = links_.find(peer_id);
    if (found == links_.end() || !found->second.blocked || found->second.dismissed) return;
    found->second.dismissed = true;
    emit changed();
}

void DataLinks::await(const std::string &peer_id, Link &link) {
    if (!link.wait) {
        link.wait = std::make_unique<QTimer>();
        link.wait->setSingleShot(true);
        QObject::connect(link.wait.get(), &QTimer::timeout, this, [this, peer_id] { timedOut(peer_id); });
    }
    link.wait->start(grace_);
}

void DataLinks::timedOut(const std::string &peer_id) {
    auto found = links_.find(peer_id);
    if (found == links_.end() || found->second.up || found->second.blocked) return;
    Link &link = found->second;
    link.blocked = true;
    link.blocked_order = ++blockedCount_;
    // Once for the stretch: the retries that follow until the link is up say nothing new.
    const QByteArray last = lastFailure_ ? QByteArray::fromStdString("; the last try: " + *lastFailure_) : "";
    qCWarning(core_log,
              "the clipboard and files cannot reach %s: their connection did not come up within %lld s%s. "
              "Check that a firewall on either computer lets UDP through between the two (README: "
              "\"Connected, but the clipboard and files do not arrive\")",
              named_(peer_id).constData(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(grace_).count()),
              last.constData());
    emit changed();
}

}  // namespace model
