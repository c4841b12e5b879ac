// Joins the desktop's clipboard (the X CLIPBOARD selection, through QClipboard) to the
// core's. Local changes are noticed by polling our own change counter, which every
// change signal of the clipboard moves; on X everything (the owner's types, the files, the
// texts, the image and the types passed as bytes) is read on a serial queue over an X
// connection of its own, where the items are made; only the newest read is delivered. Clipboards from
// peers are written with every type as it came, a large text decoded on another queue
// first; our own writes are never reported.
#pragma once

#include "clipboard/clipboard_items.h"
#include "clipboard/selection_reader.h"

#include <QClipboard>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace clipboard {

class ClipboardBridge : public QObject {
    Q_OBJECT
public:
    // A peer's texts this long are decoded off the main thread before they are offered.
    static constexpr qsizetype decode_aside_bytes = 256 * 1024;

    explicit ClipboardBridge(QClipboard *clipboard, QObject *parent = nullptr);
    ~ClipboardBridge() override;

    std::function<void(std::vector<ClipboardItem>)> did_change;
    // A copy (not the clipboard found as sharing starts) had something to share, but too
    // much of it to share: its size and the most that can be shared, in bytes. Told once
    // per change, before `did_change` is given nothing.
    std::function<void(qsizetype size, qsizetype limit)> too_large;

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
    void poll();
    // `at_start`: the first read as sharing starts, which finds the clipboard as it was.
    void report(bool at_start);
    void own_change();

    QClipboard *clipboard_;
    long change_count_ = 0;
    long reported_count_ = 0;
    // A peer's clipboard made ready to be offered: the texts decoded, the types to set.
    struct Prepared {
        std::optional<QString> text;
        std::vector<std::pair<QString, QByteArray>> data;
    };
    static Prepared prepare(const std::vector<ClipboardItem> &items);
    void offer(const std::vector<ClipboardItem> &items, Prepared prepared);
    // Call once the clipboard no longer holds what was offered: it is freed on the decode
    // queue, and `offered_` takes `next`.
    void release_offered(Prepared next = {});

    QTimer poll_;
    QTimer pending_;
    QThreadPool encode_;  // one thread: the serial encode queue
    QThreadPool decode_;  // one thread: a peer's large texts are decoded there
    std::atomic<long> newest_{0};
    // Counts writes, files written and clears: a peer's clipboard decoded aside is only
    // offered when nothing came after it.
    long writes_ = 0;
    // What the offered clipboard holds, kept so that its megabytes are freed on the
    // decode queue, not when the clipboard replaces it on the main thread.
    Prepared offered_;
    // On X the large types are read on the encode queue, over a connection of its own
    // that only that queue uses.
    std::unique_ptr<SelectionReader> reader_;
};

}  // namespace clipboard
