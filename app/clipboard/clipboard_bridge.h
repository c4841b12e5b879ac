// Joins the desktop's clipboard (the X CLIPBOARD selection, through QClipboard) to the
// core's. Local changes are noticed by polling our own change counter, which every
// change signal of the clipboard moves; the types and the text, HTML and files are read
// on the main thread, the image and the types passed as bytes (the large ones) on a
// serial queue, where the items are made; only the newest read is delivered. Clipboards
// from peers are written with every type as it came; our own writes are never reported.
#pragma once

#include "clipboard/clipboard_items.h"
#include "clipboard/selection_reader.h"

#include <QClipboard>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>

namespace clipboard {

class ClipboardBridge : public QObject {
    Q_OBJECT
public:
    explicit ClipboardBridge(QClipboard *clipboard, QObject *parent = nullptr);
    ~ClipboardBridge() override;

    std::function<void(std::vector<ClipboardItem>)> did_change;

    void start();
    void stop();
    bool started() const { return poll_.isActive(); }
    // Reads and reports now when the clipboard changed since the last report.
    void report_if_changed();
    // A peer's clipboard. Files never come this way: a peer's file URLs name files of
    // the peer, so they arrive only as local copies or through the file domain.
    void write(const std::vector<ClipboardItem> &items);
    // The files only when nothing was copied since `count`.
    bool write_files(const QStringList &paths, long count);
    // Empties the clipboard as our own change; answers the new count.
    long clear();

    long change_count() const { return change_count_; }
    long reported_count() const { return reported_count_; }

    // Types on the clipboard now and what they hold (main thread).
    Snapshot snapshot() const;

private:
    // The same, but with `later` given the image and the types passed as bytes are only
    // named there, in order, to be read off the main thread.
    Snapshot read(std::vector<std::string> *later) const;
    void poll();
    // `at_start`: the first read as sharing starts, which finds the clipboard as it was.
    void report(bool at_start);
    void own_change();

    QClipboard *clipboard_;
    long change_count_ = 0;
    long reported_count_ = 0;
    QTimer poll_;
    QTimer pending_;
    QThreadPool encode_;  // one thread: the serial encode queue
    std::atomic<long> newest_{0};
    // On X the large types are read on the encode queue, over a connection of its own
    // that only that queue uses.
    std::unique_ptr<SelectionReader> reader_;
};

}  // namespace clipboard
