// The yes-or-no questions the model asks the user, one at a time, first asked first
// shown: confirming a pairing code ("pair-" and the peer id), receiving a large set of
// offered files ("file-" and the transfer number) and a large local copy of a peer's
// files ("file-clip-" and the clip id). A question whose identifier is already open or
// waiting is refused. Questions are put on screen by a presenter (the windows' dialogs,
// not modal; a sim in tests); the answer comes back through the asker's closure, called
// at most once, after the question was taken down and before the next one opens.
// Main thread only.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "input/clock.h"

namespace model {

// One question as a dialog shows it; every text is localized already.
struct Question {
    QString id;
    QString title;
    QString message;
    QString accept;  // the accept button's title
    QString cancel;  // the other button's title
    // The user asked for it a moment ago (their "Connect" started the pairing) and has not
    // turned to another program since: it may take the keyboard focus. Any other question
    // comes up without taking it.
    bool requested = false;
    bool operator==(const Question &) const = default;
};

// What puts questions in front of the user.
class PromptPresenter {
public:
    virtual ~PromptPresenter() = default;
    // Shows the question without blocking. When the user accepts, `answered(true)`; when
    // the user declines or closes it (Escape, the window's close button), `answered(false)`.
    // Called at most once, and never after the question was taken down.
    virtual void show(const Question &question, std::function<void(bool accepted)> answered) = 0;
    // Takes the question down (it was answered or withdrawn).
    virtual void take_down(const QString &id) = 0;
};

class PromptQueue {
    Q_DECLARE_TR_FUNCTIONS(PromptQueue)
public:
    using Answer = std::function<void(bool)>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // After the user declined a device's pairing question, the device's requests are
    // declined without a question for this long: a device that asks again at once must not
    // put the question in front of the user again and again. A device is the id it gave
    // with the certificate it showed: anyone can claim an id, so a decline of one
    // certificate holds no other back.
    static constexpr std::chrono::seconds declined_quiet{30};
    // A pairing question that opens this soon after the user asked to connect to its peer
    // is one the user asked for (Question::requested).
    static constexpr std::chrono::seconds requested_within{30};

    // Without a presenter questions wait, the oldest one open, until one is set.
    explicit PromptQueue(PromptPresenter *presenter = nullptr);
    // Takes the open question down; no answer is called.
    ~PromptQueue();
    PromptQueue(const PromptQueue &) = delete;
    PromptQueue &operator=(const PromptQueue &) = delete;

    // The presenter from now on (none: nothing shows); the open question is taken down
    // from the old one and shown on the new one.
    void set_presenter(PromptPresenter *presenter);

    // The pairing confirmation for a peer: identifier "pair-" and the peer id, the code
    // shown as "123 456". Within `declined_quiet` of the user declining the question of this
    // peer id with this certificate fingerprint, answered false at once instead.
    void ask(const QString &peerID, const QString &name, const QString &code, Answer answer,
             const QString &fingerprint = {});
    // The user asked to connect to the peer: its next pairing question is asked again,
    // whatever certificate comes, and counts as requested when it opens within
    // `requested_within`.
    void allow_pairing(const QString &peerID);
    // The user turned from this program to another: pairings they asked for before no
    // longer count as requested, since their questions would open while they work there.
    void user_left();
    // The clock of `declined_quiet` (tests).
    void set_clock(Now now) { now_ = std::move(now); }
    // Queues a question and opens it when none is open. An identifier already open or
    // waiting refuses it: `answer` is dropped without being called.
    void show(const QString &id, const QString &title, const QString &message, const QString &accept,
              Answer answer);
    // Withdraws the question with that identifier, open or waiting, without an answer.
    void dismiss(const QString &id);
    // Withdraws every question whose identifier begins with "file-", answering each with
    // false (the waiting ones first, in order, then the open one).
    void dismissFiles();
    // Withdraws every question without an answer.
    void dismissAll();

    // The question on screen, none when nothing is open.
    std::optional<Question> open() const;
    // The identifiers of the waiting questions, oldest first.
    std::vector<QString> waiting() const;

    // A pairing code as shown: six characters as "123 456", any other length unchanged.
    static QString displayed_code(const QString &code);
    // The identifiers of a peer's pairing question and of a file transfer's question.
    static QString pairing_id(const QString &peerID);
    static QString transfer_id(std::uint32_t transfer);
    // A peer's name as it is placed into a question's text: under the peer-text rule and
    // isolated, so that neither markup nor direction controls change the sentence; at most
    // peertext::shown_name_limit characters of it.
    static QString peer_name(const QString &name);

private:
    struct Request {
        Question question;
        Answer answer;
        std::uint64_t serial = 0;
        QString fingerprint;  // of a pairing question's certificate
        // When the user asked to connect to the peer of this pairing question.
        std::optional<std::chrono::steady_clock::time_point> requested_at;
    };
    using DeclinedKey = std::pair<QString, QString>;  // question id, certificate fingerprint

    void enqueue(Request request);
    void showNext();
    void present();
    // Moves the open question out and has the presenter take it down.
    Request takeDown();
    void answered(std::uint64_t serial, bool accepted);

    PromptPresenter *presenter_ = nullptr;
    std::deque<Request> pending_;
    std::optional<Request> active_;
    std::uint64_t next_serial_ = 1;
    Now now_ = [] { return std::chrono::steady_clock::now(); };
    // When the user last declined a pairing question, by identifier and certificate;
    // entries older than `declined_quiet` are dropped whenever one is added.
    std::map<DeclinedKey, std::chrono::steady_clock::time_point> declined_;
    // When the user last asked to connect, by pairing question identifier, until that
    // question is asked; entries older than `requested_within` are dropped whenever one is added.
    std::map<QString, std::chrono::steady_clock::time_point> requested_;
    // Held weakly by the presenter's closures, so an answer after the queue is gone is dropped.
    input::Lifetime lifetime_;
};

}  // namespace model
