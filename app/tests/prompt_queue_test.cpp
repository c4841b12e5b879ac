// The prompt queue's rules, over the sim presenter: one question at a time in the order
// asked, identifiers refused while open or waiting, withdrawals with and without answers,
// and each answer at most once, after its question is down and before the next opens.
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include "i18n/catalog.h"
#include "model/prompt_queue.h"
#include "model/sim_prompt_presenter.h"

using namespace model;

namespace {

// A queue on a sim presenter that writes what happens, in order, into one line:
// "open:ID", "down:ID", "ID=1"/"ID=0" (an answer).
struct Recorder {
    struct Logging : PromptPresenter {
        Recorder &owner;
        explicit Logging(Recorder &r) : owner(r) {}
        void show(const Question &q, std::function<void(bool)> answered) override {
            owner.log << QStringLiteral("open:") + q.id;
            owner.presenter.show(q, std::move(answered));
        }
        void take_down(const QString &id) override {
            owner.log << QStringLiteral("down:") + id;
            owner.presenter.take_down(id);
        }
    };

    SimPromptPresenter presenter;
    QStringList log;
    Logging logging{*this};
    PromptQueue queue{&logging};

    void show(const QString &id) {
        queue.show(id, id, QString(), QStringLiteral("OK"),
                   [this, id](bool yes) { log << id + (yes ? QStringLiteral("=1") : QStringLiteral("=0")); });
    }
};

}  // namespace

TEST(PromptQueue, Rules) {
    // Steps: "+ID" asks, "y"/"n" press accept/cancel on the open question, "-ID" dismisses,
    // "F" dismissFiles, "A" dismissAll.
    struct Case {
        const char *name;
        QStringList steps;
        const char *log;
    };
    const Case cases[] = {
        {"one at a time, first in first out",
         {"+a", "+b", "+c", "y", "n", "y"},
         "open:a down:a a=1 open:b down:b b=0 open:c down:c c=1"},
        {"an identifier open or waiting is refused; only the first answer runs",
         {"+pair-p", "+pair-p", "+b", "+b", "y", "y", "y"},
         "open:pair-p down:pair-p pair-p=1 open:b down:b b=1"},
        {"an identifier may be asked again once its question is gone",
         {"+a", "n", "+a", "y"},
         "open:a down:a a=0 open:a down:a a=1"},
        {"dismissing the open question answers nothing and opens the next",
         {"+pair-p", "+b", "-pair-p", "y"},
         "open:pair-p down:pair-p open:b down:b b=1"},
        {"dismissing a waiting question leaves the open one",
         {"+a", "+b", "-b", "y", "y"},
         "open:a down:a a=1"},
        {"dismissing what nobody asked changes nothing", {"+a", "-zz", "y"}, "open:a down:a a=1"},
        {"file questions answer false, the waiting ones first, then the next opens",
         {"+file-clip-x", "+file-7", "+pair-p", "F", "y"},
         "open:file-clip-x file-7=0 down:file-clip-x file-clip-x=0 open:pair-p down:pair-p pair-p=1"},
        {"dismissFiles leaves an open pairing question on screen",
         {"+pair-p", "+file-7", "F", "y"},
         "open:pair-p file-7=0 down:pair-p pair-p=1"},
        {"dismissAll answers nothing and leaves nothing on screen",
         {"+a", "+b", "+c", "A", "y"},
         "open:a down:a"},
        {"a press with nothing open does nothing", {"y", "n", "+a", "y", "y"}, "open:a down:a a=1"},
    };
    for (const auto &c : cases) {
        Recorder r;
        for (const QString &step : c.steps) {
            if (step.startsWith(u'+'))
                r.show(step.mid(1));
            else if (step.startsWith(u'-'))
                r.queue.dismiss(step.mid(1));
            else if (step == QStringLiteral("y") || step == QStringLiteral("n"))
                r.presenter.press(step == QStringLiteral("y"));
            else if (step == QStringLiteral("F"))
                r.queue.dismissFiles();
            else if (step == QStringLiteral("A"))
                r.queue.dismissAll();
        }
        EXPECT_EQ(r.log.join(u' '), QString::fromUtf8(c.log)) << c.name;
        EXPECT_FALSE(r.queue.open()) << c.name;
    }
}

TEST(PromptQueue, WaitingQuestionsAndTheOpenOneAreVisible) {
    Recorder r;
    r.show(QStringLiteral("a"));
    r.show(QStringLiteral("b"));
    r.show(QStringLiteral("c"));
    ASSERT_TRUE(r.queue.open());
    EXPECT_EQ(r.queue.open()->id, QStringLiteral("a"));
    EXPECT_EQ(r.queue.open()->accept, QStringLiteral("OK"));
    EXPECT_EQ(r.queue.open()->cancel, QStringLiteral("Cancel"));
    EXPECT_EQ(r.queue.waiting(), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(PromptQueue, AnAnswerThatAsksAgainFindsNothingOpen) {
    SimPromptPresenter presenter;
    PromptQueue queue(&presenter);
    std::optional<Question> open_while_answering;
    queue.show(QStringLiteral("a"), QStringLiteral("A"), {}, QStringLiteral("OK"), [&](bool) {
        open_while_answering = queue.open();
        queue.show(QStringLiteral("a"), QStringLiteral("again"), {}, QStringLiteral("OK"), nullptr);
    });
    queue.show(QStringLiteral("b"), QStringLiteral("B"), {}, QStringLiteral("OK"), nullptr);
    presenter.press(true);
    EXPECT_FALSE(open_while_answering);
    // The question asked while answering queues behind the one that waited.
    ASSERT_TRUE(queue.open());
    EXPECT_EQ(queue.open()->title, QStringLiteral("B"));
    EXPECT_EQ(queue.waiting(), std::vector<QString>{QStringLiteral("a")});
}

TEST(PromptQueue, PairingQuestionShowsTheCodeInTwoGroups) {
    struct Case {
        const char *code;
        const char *shown;
    };
    const Case cases[] = {{"123456", "123 456"}, {"12345", "12345"}, {"12345678", "12345678"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(PromptQueue::displayed_code(QString::fromLatin1(c.code)), QString::fromLatin1(c.shown))
            << c.code;

    SimPromptPresenter presenter;
    PromptQueue queue(&presenter);
    int answers = 0;
    queue.ask(QStringLiteral("peer-1"), QStringLiteral("Studio"), QStringLiteral("123456"),
              [&](bool) { ++answers; });
    queue.ask(QStringLiteral("peer-1"), QStringLiteral("Studio"), QStringLiteral("654321"),
              [&](bool) { answers += 10; });
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.open->id, QStringLiteral("pair-peer-1"));
    EXPECT_EQ(presenter.open->title, QStringLiteral("Pair with \u2068Studio\u2069"));
    EXPECT_EQ(presenter.open->message,
              QStringLiteral("Check that both devices show the same number:\n\n123 456\n\nWhen the numbers "
                             "match, click “Pair” and confirm on the other device too."));
    EXPECT_EQ(presenter.open->accept, QStringLiteral("Pair"));
    presenter.press(false);
    EXPECT_EQ(answers, 1);
}

TEST(PromptQueue, WithoutAPresenterQuestionsWaitUntilOneComes) {
    PromptQueue queue;
    bool answer = false;
    queue.show(QStringLiteral("a"), QStringLiteral("A"), {}, QStringLiteral("OK"),
               [&](bool yes) { answer = yes; });
    ASSERT_TRUE(queue.open());

    SimPromptPresenter first, second;
    queue.set_presenter(&first);
    ASSERT_TRUE(first.open);
    // Moved to another presenter: down from the first, an answer there no longer counts.
    queue.set_presenter(&second);
    EXPECT_FALSE(first.open);
    EXPECT_EQ(first.taken_down, std::vector<QString>{QStringLiteral("a")});
    ASSERT_TRUE(second.open);
    second.press(true);
    EXPECT_TRUE(answer);
}

TEST(PromptQueue, AnAnswerAfterTheQueueIsGoneIsDropped) {
    // A presenter that keeps the answer closure even after the question went down.
    struct Keeping : PromptPresenter {
        std::function<void(bool)> kept;
        std::vector<QString> down;
        void show(const Question &, std::function<void(bool)> answered) override {
            kept = std::move(answered);
        }
        void take_down(const QString &id) override { down.push_back(id); }
    } presenter;
    int answers = 0;
    {
        PromptQueue queue(&presenter);
        queue.show(QStringLiteral("a"), QStringLiteral("A"), {}, QStringLiteral("OK"),
                   [&](bool) { ++answers; });
        auto stale = presenter.kept;
        queue.dismiss(QStringLiteral("a"));
        stale(true);  // late: the question was withdrawn
        queue.show(QStringLiteral("b"), QStringLiteral("B"), {}, QStringLiteral("OK"),
                   [&](bool) { ++answers; });
    }
    EXPECT_EQ(presenter.down, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    presenter.kept(true);
    EXPECT_EQ(answers, 0);
}

// A peer names itself: markup stays text, controls and direction overrides cannot reach
// the dialog, and the name is isolated from the sentence around it.
TEST(PromptQueue, PeerNameIsShownUnderThePeerTextRule) {
    SimPromptPresenter presenter;
    PromptQueue queue(&presenter);
    queue.ask(QStringLiteral("p"), QStringLiteral("<b>Desk</b>\u202E\nfdp.exe"), QStringLiteral("123456"),
              nullptr);
    ASSERT_TRUE(presenter.open);
    EXPECT_EQ(presenter.open->title, QStringLiteral("Pair with \u2068<b>Desk</b> fdp.exe\u2069"));
    EXPECT_EQ(PromptQueue::peer_name(QString()), QStringLiteral("\u2068\u2069"));
}

TEST(PromptQueue, PairingQuestionIsTranslated) {
    struct Case {
        const char *language;
        const char *title;
        const char *accept;
        const char *cancel;
    };
    const Case cases[] = {{"en", "Pair with \u2068Studio\u2069", "Pair", "Cancel"},
                          {"ja", "\u2068Studio\u2069 とペアリング", "ペアリング", "キャンセル"},
                          {"zh_CN", "与 \u2068Studio\u2069 配对", "配对", "取消"}};
    for (const auto &c : cases) {
        QTranslator *translator = i18n::install_catalog(QString::fromLatin1(c.language));
        ASSERT_NE(translator, nullptr);
        SimPromptPresenter presenter;
        PromptQueue queue(&presenter);
        queue.ask(QStringLiteral("p"), QStringLiteral("Studio"), QStringLiteral("123456"), nullptr);
        ASSERT_TRUE(presenter.open);
        EXPECT_EQ(presenter.open->title, QString::fromUtf8(c.title));
        EXPECT_TRUE(presenter.open->message.contains(QStringLiteral("\n\n123 456\n\n"))) << c.language;
        if (c.language != std::string_view("en")) {
            EXPECT_FALSE(presenter.open->message.contains(QStringLiteral("Check that"))) << c.language;
        }
        EXPECT_EQ(presenter.open->accept, QString::fromUtf8(c.accept));
        EXPECT_EQ(presenter.open->cancel, QString::fromUtf8(c.cancel));
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// A device whose pairing question the user declined may ask again at once and again: its
// questions are declined without being shown until the quiet time is over, unless the user
// asks to connect to it.
TEST(PromptQueue, ADeclinedPairingQuestionIsNotShownAgainForAWhile) {
    SimPromptPresenter presenter;
    PromptQueue queue(&presenter);
    auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    queue.set_clock([&] { return t; });
    QStringList answers;
    auto ask = [&](const QString &peer) {
        queue.ask(peer, peer, QStringLiteral("123456"), [&answers, peer](bool yes) {
            answers << peer + (yes ? QStringLiteral("=1") : QStringLiteral("=0"));
        });
    };
    auto shown = [&] {
        QStringList ids;
        for (const Question &q : presenter.shown) ids << q.id;
        return ids.join(QLatin1Char(' '));
    };

    ask(QStringLiteral("p"));
    ASSERT_TRUE(presenter.press(false));
    for (int i = 0; i < 3; ++i) {
        t += std::chrono::seconds(9);
        ask(QStringLiteral("p"));
    }
    EXPECT_EQ(shown(), QStringLiteral("pair-p"));
    EXPECT_EQ(answers.join(QLatin1Char(' ')), QStringLiteral("p=0 p=0 p=0 p=0"));
    EXPECT_FALSE(presenter.open);

    // Another device is asked meanwhile; a question accepted or withdrawn holds nothing back.
    ask(QStringLiteral("q"));
    ASSERT_TRUE(presenter.press(true));
    ask(QStringLiteral("r"));
    queue.dismiss(PromptQueue::pairing_id(QStringLiteral("r")));
    ask(QStringLiteral("q"));
    ask(QStringLiteral("r"));
    EXPECT_EQ(shown(), QStringLiteral("pair-p pair-q pair-r pair-q"));
    ASSERT_TRUE(presenter.press(true));
    ASSERT_TRUE(presenter.press(true));

    // The quiet time is over: p is asked again.
    t += std::chrono::seconds(3);
    ask(QStringLiteral("p"));
    EXPECT_EQ(presenter.open->id, QStringLiteral("pair-p"));
    ASSERT_TRUE(presenter.press(false));
    // The user's own request to connect lets its next question through at once.
    ask(QStringLiteral("p"));
    EXPECT_FALSE(presenter.open);
    queue.allow_pairing(QStringLiteral("p"));
    ask(QStringLiteral("p"));
    EXPECT_EQ(presenter.open->id, QStringLiteral("pair-p"));
}

// Anyone can claim a device's id: declining a question under that id holds back that
// certificate only, so the real device, with its own certificate, is still asked.
TEST(PromptQueue, ADeclineHoldsBackOnlyTheCertificateDeclined) {
    SimPromptPresenter presenter;
    PromptQueue queue(&presenter);
    auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    queue.set_clock([&] { return t; });
    QStringList answers;
    auto ask = [&](const QString &fingerprint) {
        queue.ask(
            QStringLiteral("desk"), QStringLiteral("Desk"), QStringLiteral("123456"),
            [&answers, fingerprint](bool yes) { answers << fingerprint + (yes ? "=1" : "=0"); }, fingerprint);
    };
    ask(QStringLiteral("stranger"));
    ASSERT_TRUE(presenter.press(false));
    t += std::chrono::seconds(1);
    ask(QStringLiteral("stranger"));
    EXPECT_FALSE(presenter.open);
    ask(QStringLiteral("real"));
    ASSERT_TRUE(presenter.open);
    ASSERT_TRUE(presenter.press(true));
    EXPECT_EQ(answers.join(QLatin1Char(' ')), QStringLiteral("stranger=0 stranger=0 real=1"));
}

// Only the pairing question the user's own "Connect" started a moment ago counts as asked
// for (it may take the keyboard focus); a device that asks by itself, a question opened long
// after the request or after the user turned to another program, a second question of the
// same device and file questions do not.
TEST(PromptQueue, OnlyAPairingTheUserJustAskedForIsRequested) {
    SimPromptPresenter presenter;
    PromptQueue queue(&presenter);
    auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    queue.set_clock([&] { return t; });
    auto ask = [&](const char *peer) {
        queue.ask(QString::fromLatin1(peer), QStringLiteral("Desk"), QStringLiteral("123456"), nullptr);
    };
    auto requested = [&] {
        QStringList out;
        for (const Question &q : presenter.shown)
            out << q.id + (q.requested ? QStringLiteral("!") : QString());
        return out.join(QLatin1Char(' '));
    };

    queue.allow_pairing(QStringLiteral("p"));
    ask("q");  // another device asks by itself meanwhile
    ask("p");
    queue.show(QStringLiteral("file-1"), QStringLiteral("Files"), QString(), QStringLiteral("OK"), nullptr);
    ASSERT_TRUE(presenter.press(true));
    ASSERT_TRUE(presenter.press(true));
    ASSERT_TRUE(presenter.press(true));
    // The request was used up by its question.
    ask("p");
    ASSERT_TRUE(presenter.press(true));
    EXPECT_EQ(requested(), QStringLiteral("pair-q pair-p! file-1 pair-p"));

    // A question that opens once the request is old, whether it came late or waited behind
    // another question that long.
    presenter.shown.clear();
    queue.allow_pairing(QStringLiteral("p"));
    t += PromptQueue::requested_within;
    ask("p");
    ASSERT_TRUE(presenter.press(true));
    ask("q");
    queue.allow_pairing(QStringLiteral("p"));
    ask("p");
    t += PromptQueue::requested_within;
    ASSERT_TRUE(presenter.press(true));
    ASSERT_TRUE(presenter.press(true));
    // Just within the time it counts.
    queue.allow_pairing(QStringLiteral("p"));
    t += PromptQueue::requested_within - std::chrono::milliseconds(1);
    ask("p");
    EXPECT_EQ(requested(), QStringLiteral("pair-p pair-q pair-p pair-p!"));
    ASSERT_TRUE(presenter.press(true));

    // The user went to another program after asking, before the question came, or while it
    // waited behind another: it opens as one nobody asked for.
    presenter.shown.clear();
    queue.allow_pairing(QStringLiteral("p"));
    queue.user_left();
    ask("p");
    ASSERT_TRUE(presenter.press(true));
    ask("q");
    queue.allow_pairing(QStringLiteral("p"));
    ask("p");
    queue.user_left();
    ASSERT_TRUE(presenter.press(true));
    ASSERT_TRUE(presenter.press(true));
    // Asked for again after coming back.
    queue.allow_pairing(QStringLiteral("p"));
    ask("p");
    EXPECT_EQ(requested(), QStringLiteral("pair-p pair-q pair-p pair-p!"));
}
