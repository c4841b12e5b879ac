// The running file transfers: a titled section holding one entry per transfer with a
// direction icon, a one-line title, a progress bar, the byte counts and "Cancel". A transfer
// whose bytes have all come or gone says so and has nothing left to cancel; it stays until
// the core reports its end (a file read on demand ends when its reader lets it go).
//
// A card that leaves moves everything below it up: while the pointer is over the window
// (or a mouse button is down) the card of an ended transfer is held in place, greyed and
// without "Cancel", so that a click aimed at a row below lands where it was aimed; it goes
// once the pointer leaves the window or the window hides.
#pragma once

#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

#include "bridge/events.h"
#include "views/style/card.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace views {

class ElidedLabel;
class SymbolView;

struct TransferEntry {
    bridge::FileTransfer transfer;
    QString peer_name;  // the name to show for the transfer's peer (raw; shown as peer text)
    friend bool operator==(const TransferEntry &, const TransferEntry &) = default;
};

class TransferCard : public QWidget {
    Q_OBJECT
public:
    TransferCard(const TransferEntry &entry, std::function<void(const bridge::FileTransfer &)> cancel,
                 QWidget *parent = nullptr);
    void setEntry(const TransferEntry &entry);
    const TransferEntry &entry() const { return entry_; }
    // The transfer ended while its card is held in place: nothing left to cancel.
    void setHeld(bool held);
    bool held() const { return held_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void show_entry();

    TransferEntry entry_;
    std::function<void(const bridge::FileTransfer &)> cancel_;
    SymbolView *icon_;
    ElidedLabel *title_;
    QProgressBar *bar_;
    QLabel *detail_;
    QPushButton *cancel_button_;
    bool shown_ = false;
    bool held_ = false;
};

class TransfersView : public SectionBox {
    Q_OBJECT
public:
    explicit TransfersView(std::function<void(const bridge::FileTransfer &)> cancel,
                           QWidget *parent = nullptr);
    // Shows the transfers in the order given; entries are kept by transfer id, so a
    // progress report only updates the bar and the counts. The cards of transfers no
    // longer given go at once, or, while the pointer is over the window, once it leaves.
    void setTransfers(const std::vector<TransferEntry> &transfers);
    // The cards shown, top to bottom, held ones among them.
    QList<TransferCard *> cards() const;

    // "Sending a.txt to Desk", "Receiving a.txt and others (3 items) from Desk", …; "File" for a transfer
    // without a name.
    static QString title(const bridge::FileTransfer &transfer, const QString &peer_name);
    // done / total, 0 when total is 0, at most 1.
    static double fraction(const bridge::FileTransfer &transfer);
    // Every byte of a transfer that has any has come or gone.
    static bool finished(const bridge::FileTransfer &transfer);
    // "12.3 MB / 45.6 MB" (decimal units, counts above the largest signed 64-bit value
    // shown as that value); "Done · 45.6 MB" once finished.
    static QString detail(const bridge::FileTransfer &transfer);

signals:
    // Held cards went: the section may have nothing left to show.
    void cardsReleased();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether a card leaving now could move what the user points at: the pointer is over
    // the window, or a mouse button is down.
    bool pointer_busy() const;
    // Takes a card out, the keyboard focus moving on from it first.
    void remove(TransferCard *card);
    // Removes the held cards once the pointer no longer needs them in place.
    void release_held();

    // Cards of ended transfers kept for the next ones: the style caches what it draws for
    // each button it ever drew, so a card (and its button) made per transfer grew that
    // cache by a drawing per transfer, for as long as the program ran.
    static constexpr std::size_t spare_cards = 4;

    std::function<void(const bridge::FileTransfer &)> cancel_;
    std::map<std::string, TransferCard *> cards_;  // every card shown, held ones too
    std::vector<TransferCard *> spare_;            // out of the layout, hidden; children of the view
    QPointer<QWidget> watched_;                    // the window whose pointer holds cards
    // Asks again after each leave or hide of the window, and now and then, in case a leave
    // was never told (a pointer grab elsewhere).
    QTimer recheck_;
};

}  // namespace views
