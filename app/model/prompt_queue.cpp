#include "model/prompt_queue.h"

#include <algorithm>

#include "model/log.h"
#include "peertext/peer_text_qt.h"

namespace model {

namespace {
const QString file_prefix = QStringLiteral("file-");
const QString pairing_prefix = QStringLiteral("pair-");
}  // namespace

PromptQueue::PromptQueue(PromptPresenter *presenter) : presenter_(presenter) {}

PromptQueue::~PromptQueue() {
    if (active_ && presenter_) presenter_->take_down(active_->question.id);
}

void PromptQueue::set_presenter(PromptPresenter *presenter) {
    if (presenter == presenter_) return;
    if (active_ && presenter_) presenter_->take_down(active_->question.id);
    presenter_ = presenter;
    if (active_) present();
}

QString PromptQueue::displayed_code(const QString &code) {
    if (code.size() != 6) return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

QString PromptQueue::pairing_id(const QString &peerID) { return pairing_prefix + peerID; }

QString PromptQueue::transfer_id(std::uint32_t transfer) { return file_prefix + QString::number(transfer); }

QString PromptQueue::peer_name(const QString &name) {
    return QChar(0x2068) + peertext::elided(peertext::safe_text(name), peertext::shown_name_limit) +
           QChar(0x2069);
}

void PromptQueue::ask(const QString &peerID, const QString &name, const QString &code, Answer answer,
                      const QString &fingerprint) {
    const QString id = pairing_id(peerID);
    if (auto d = declined_.find({id, fingerprint});
        d != declined_.end() && now_() - d->second < declined_quiet) {
        qCInfo(model_log, "question %s declined again without asking", qPrintable(id));
        if (answer) answer(false);
        return;
    }
    Question q{
        id, tr("Pair with %1").arg(peer_name(name)),
        tr("Check that both devices show the same number:\n\n%1\n\nWhen the numbers match, click “Pair” "
           "and confirm on the other device too.")
            .arg(displayed_code(code)),
        tr("Pair"), tr("Cancel")};
    std::optional<std::chrono::steady_clock::time_point> requested_at;
    if (auto r = requested_.find(id); r != requested_.end()) {
        requested_at = r->second;
        requested_.erase(r);
    }
    enqueue(Request{std::move(q), std::move(answer), 0, fingerprint, requested_at});
}

void PromptQueue::allow_pairing(const QString &peerID) {
    const QString id = pairing_id(peerID);
    for (auto d = declined_.lower_bound({id, QString()}); d != declined_.end() && d->first.first == id;)
        d = declined_.erase(d);
    const auto t = now_();
    std::erase_if(requested_, [&](const auto &r) { return t - r.second >= requested_within; });
    requested_[id] = t;
}

void PromptQueue::user_left() {
    requested_.clear();
    for (Request &r : pending_) r.requested_at.reset();
}

void PromptQueue::show(const QString &id, const QString &title, const QString &message, const QString &accept,
                       Answer answer) {
    enqueue(Request{Question{id, title, message, accept, tr("Cancel")}, std::move(answer), 0, {}, {}});
}

void PromptQueue::enqueue(Request request) {
    const QString &id = request.question.id;
    if (active_ && active_->question.id == id) return;
    if (std::any_of(pending_.begin(), pending_.end(), [&](const Request &r) { return r.question.id == id; }))
        return;
    pending_.push_back(std::move(request));
    showNext();
}

void PromptQueue::dismiss(const QString &id) {
    std::erase_if(pending_, [&](const Request &r) { return r.question.id == id; });
    if (active_ && active_->question.id == id) {
        takeDown();
        showNext();
    }
}

void PromptQueue::dismissFiles() {
    std::vector<Request> withdrawn;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->question.id.startsWith(file_prefix)) {
            withdrawn.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (Request &r : withdrawn)
        if (r.answer) r.answer(false);
    if (active_ && active_->question.id.startsWith(file_prefix)) {
        Request r = takeDown();
        if (r.answer) r.answer(false);
        showNext();
    }
}

void PromptQueue::dismissAll() {
    pending_.clear();
    if (active_) {
        takeDown();
        showNext();
    }
}

std::optional<Question> PromptQueue::open() const {
    if (!active_) return std::nullopt;
    return active_->question;
}

std::vector<QString> PromptQueue::waiting() const {
    std::vector<QString> out;
    for (const Request &r : pending_) out.push_back(r.question.id);
    return out;
}

void PromptQueue::showNext() {
    if (active_ || pending_.empty()) return;
    active_ = std::move(pending_.front());
    pending_.pop_front();
    present();
}

// Last in every caller: a presenter may answer at once, which opens the next question.
void PromptQueue::present() {
    // A fresh serial each time, so an answer meant for an earlier showing is ignored.
    active_->serial = next_serial_++;
    // Asked for a moment ago, not when it waited behind other questions that long.
    active_->question.requested = active_->requested_at && now_() - *active_->requested_at < requested_within;
    if (!presenter_) {
        qCInfo(model_log, "question %s waits: nothing shows questions", qPrintable(active_->question.id));
        return;
    }
    presenter_->show(active_->question,
                     [this, life = lifetime_.token(), serial = active_->serial](bool accepted) {
                         if (!life.expired()) answered(serial, accepted);
                     });
}

PromptQueue::Request PromptQueue::takeDown() {
    Request r = std::move(*active_);
    active_.reset();
    if (presenter_) presenter_->take_down(r.question.id);
    return r;
}

void PromptQueue::answered(std::uint64_t serial, bool accepted) {
    // A late answer (the question was withdrawn or already answered) is ignored.
    if (!active_ || active_->serial != serial) return;
    Request r = takeDown();
    if (!accepted && r.question.id.startsWith(pairing_prefix)) {
        const auto t = now_();
        std::erase_if(declined_, [&](const auto &d) { return t - d.second >= declined_quiet; });
        declined_[{r.question.id, r.fingerprint}] = t;
    }
    if (r.answer) r.answer(accepted);
    showNext();
}

}  // namespace model
