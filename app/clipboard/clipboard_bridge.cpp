#include "clipboard/clipboard_bridge.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <string_view>

#include "bridge/background.h"
#include "clipboard/log.h"

namespace clipboard {

namespace {
QString listing(const std::vector<ClipboardItem> &items) {
    QStringList parts;
    for (const auto &item : items)
        parts << QStringLiteral("%1 %2B").arg(QString::fromStdString(item.mime),
                                              QString::number(item.data.size()));
    return parts.join(QStringLiteral(", "));
}

QString mimes(const std::vector<ClipboardItem> &items) {
    QStringList parts;
    for (const auto &item : items) parts << QString::fromStdString(item.mime);
    return parts.join(QStringLiteral(", "));
}

// What a read found, for the log. As sharing starts, only something to share is news; a
// change to nothing to share (emptied, or a concealed password) is told in words.
void log_report(const std::vector<ClipboardItem> &items, bool at_start) {
    if (at_start) {
        if (items.empty())
            qCDebug(clipboard_log, "clipboard as sharing starts: nothing to share");
        else
            qCInfo(clipboard_log, "clipboard as sharing starts: %s", qPrintable(listing(items)));
    } else if (items.empty()) {
        qCInfo(clipboard_log, "clipboard changed: nothing to share (empty or concealed)");
    } else {
        qCInfo(clipboard_log, "clipboard changed: %s", qPrintable(listing(items)));
    }
}

// The text as UTF-8 when it is that; none when it is not.
std::optional<QString> utf8_text(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);  // decoding is lazy: it runs here
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

constexpr const char *html = "text/html";
// The text as QMimeData::text() would give it, in UTF-8: the owner's UTF-8 forms first,
// kept as they came when they are valid (as nearly always), then Latin-1 (STRING).
std::optional<QByteArray> read_text(SelectionReader &reader) {
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
        if (auto bytes = reader.read(target, std::chrono::seconds(5))) {
            if (QByteArrayView(*bytes).isValidUtf8()) return bytes;
            return QString::fromUtf8(*bytes).toUtf8();
        }
    if (auto bytes = reader.read("STRING", std::chrono::seconds(5)))
        return QString::fromLatin1(*bytes).toUtf8();
    return std::nullopt;
}
constexpr auto owner_limit = std::chrono::seconds(5);  // as long as QClipboard waits for an owner

// What the clipboard holds, read as snapshot() does but over the reader alone, the owner's
// list of types included: on the encode queue, never on the main thread.
Snapshot read_aside(SelectionReader &reader) {
    Snapshot s;
    const auto targets = reader.targets(owner_limit);
    if (!targets) return s;
    const auto has = [&](std::string_view type) {
        return std::find(targets->begin(), targets->end(), type) != targets->end();
    };
    if (has(concealed_type)) return s;
    if (has(uri_list)) {
        if (auto bytes = reader.read(uri_list, owner_limit))
            for (const QByteArray &line : bytes->split('\n')) {
                const QByteArray url = line.trimmed();
                if (url.isEmpty() || url.startsWith('#')) continue;
                if (QUrl u = QUrl::fromEncoded(url); u.isLocalFile()) s.files.push_back(u);
            }
        if (!s.files.empty()) return s;
    }
    if (has(png)) s.png = reader.read(png, owner_limit);
    if (has(html)) s.html = reader.read(html, owner_limit);
    for (const char *text : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"})
        if (has(text)) {
            s.utf8_text = read_text(reader);
            break;
        }
    for (const auto &type : *targets) {
        if (!passed_as_bytes(QString::fromStdString(type))) continue;
        if (auto bytes = reader.read(type, owner_limit)) s.others.emplace_back(type, std::move(*bytes));
    }
    return s;
}
}  // namespace

ClipboardBridge::ClipboardBridge(QClipboard *clipboard, QObject *parent)
    : QObject(parent),
      clipboard_(clipboard) {
    // Opened here, used only by the encode queue from then on.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) reader_ = SelectionReader::open();
    encode_.setMaxThreadCount(1);
    decode_.setMaxThreadCount(1);
    poll_.setInterval(250);
    pending_.setSingleShot(true);
    pending_.setInterval(150);
    connect(&poll_, &QTimer::timeout, this, &ClipboardBridge::poll);
    connect(&pending_, &QTimer::timeout, this, &ClipboardBridge::report_if_changed);
    connect(clipboard_, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) ++change_count_;
    });
}

ClipboardBridge::~ClipboardBridge() {
    stop();
    encode_.waitForDone();  // its results are posted to this object
    decode_.waitForDone();
}

void ClipboardBridge::start() {
    if (poll_.isActive()) return;
    poll_.start();
    report(true);
}

void ClipboardBridge::stop() {
    poll_.stop();
    pending_.stop();
}

void ClipboardBridge::poll() {
    if (change_count_ == reported_count_ || pending_.isActive()) return;
    pending_.start();  // a burst of changes within 0.15 s gives one report
}

void ClipboardBridge::report_if_changed() {
    if (!poll_.isActive() || change_count_ == reported_count_) return;
    pending_.stop();
    report(false);
}

Snapshot ClipboardBridge::snapshot() const {
    Snapshot s;
    const QMimeData *data = clipboard_->mimeData(QClipboard::Clipboard);
    if (data == nullptr) return s;
    const QStringList formats = data->formats();
    if (formats.contains(QLatin1String(concealed_type))) return s;
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls())
            if (url.isLocalFile()) s.files.push_back(url);
        if (!s.files.empty()) return s;
    }
    if (formats.contains(QLatin1String(png))) s.png = data->data(QLatin1String(png));
    if (data->hasHtml()) s.html = data->data(QLatin1String(html));
    if (data->hasText()) s.text = data->text();
    for (const QString &mime : formats)
        if (passed_as_bytes(mime)) s.others.emplace_back(mime.toStdString(), data->data(mime));
    return s;
}

void ClipboardBridge::report(bool at_start) {
    const long count = change_count_;
    reported_count_ = count;
    newest_ = count;
    // On X the whole read, the owner's list of types included, runs on the encode queue:
    // asking the owner for its types here held the main thread, and the input it carries,
    // until the owner answered, which a busy owner (or machine) does late.
    Snapshot snap;
    if (!reader_) snap = snapshot();
    encode_.start([this, count, at_start, snap = std::move(snap)]() mutable {
        bridge::lower_current_thread();
        if (newest_ != count) return;  // a newer read is queued behind this one
        if (reader_) snap = read_aside(*reader_);
        qsizetype over = 0;
        auto items = items_from(snap, &over);
        QMetaObject::invokeMethod(
            this,
            [this, count, at_start, over, items = std::move(items)] {
                if (!poll_.isActive() || reported_count_ != count) return;
                if (over > 0) {
                    qCInfo(clipboard_log, "%s: too large to share (%lldB, at most %lldB)",
                           at_start ? "clipboard as sharing starts" : "clipboard changed",
                           static_cast<long long>(over), static_cast<long long>(total_limit));
                    if (!at_start && too_large) too_large(over, total_limit);
                } else {
                    log_report(items, at_start);
                }
                if (did_change) did_change(items);
            },
            Qt::QueuedConnection);
    });
}

void ClipboardBridge::own_change() {
    reported_count_ = change_count_;
    newest_ = reported_count_;
}

ClipboardBridge::Prepared ClipboardBridge::prepare(const std::vector<ClipboardItem> &items) {
    Prepared p;
    for (const auto &item : items) {
        const QString mime = QString::fromStdString(item.mime);
        const QString lower = mime.toLower();
        if (lower == QLatin1String(text_utf8)) {
            auto text = utf8_text(item.data);
            if (!text) continue;
            // Offered as UTF8_STRING, text/plain and text/plain;charset=utf-8.
            p.text = std::move(*text);
            p.data.emplace_back(QLatin1String(text_utf8), item.data);
        } else if (lower == QLatin1String(html_utf8)) {
            p.data.emplace_back(QStringLiteral("text/html"), item.data);
        } else if (lower == QLatin1String(png) || passed_as_bytes(mime)) {
            p.data.emplace_back(mime, item.data);
        }
    }
    return p;
}

void ClipboardBridge::write(const std::vector<ClipboardItem> &items) {
    const long write = ++writes_;
    qsizetype text_bytes = 0;
    for (const auto &item : items)
        if (QString::fromStdString(item.mime).toLower() == QLatin1String(text_utf8))
            text_bytes += item.data.size();
    if (text_bytes < decode_aside_bytes) {
        offer(items, prepare(items));
        return;
    }
    // Decoding megabytes of text here would hold up the input replayed on this thread.
    decode_.start([this, items, write, count = change_count_] {
        bridge::lower_current_thread();
        auto prepared = std::make_shared<Prepared>(prepare(items));
        QMetaObject::invokeMethod(
            this,
            [this, items, prepared, write, count] {
                // Something written or copied since is newer and stays.
                if (writes_ != write || change_count_ != count) return;
                offer(items, std::move(*prepared));
            },
            Qt::QueuedConnection);
    });
}

void ClipboardBridge::offer(const std::vector<ClipboardItem> &items, Prepared prepared) {
    if (prepared.data.empty()) {
        qCInfo(clipboard_log, "peer clipboard has nothing to paste here: %s", qPrintable(mimes(items)));
        return;
    }
    auto data = std::make_unique<QMimeData>();
    if (prepared.text) data->setText(*prepared.text);
    for (const auto &[mime, bytes] : prepared.data) data->setData(mime, bytes);
    // The clipboard frees what it held before once it holds this; what it held is then
    // still shared with `offered_`, which lets it go on the decode queue.
    clipboard_->setMimeData(data.release(), QClipboard::Clipboard);
    release_offered(std::move(prepared));
    own_change();
    qCDebug(clipboard_log, "wrote peer clipboard: %s", qPrintable(mimes(items)));
}

void ClipboardBridge::release_offered(Prepared next) {
    auto old = std::make_shared<Prepared>(std::exchange(offered_, std::move(next)));
    if (!old->text && old->data.empty()) return;
    decode_.start([old = std::move(old)]() mutable {
        bridge::lower_current_thread();
        old.reset();
    });
}

bool ClipboardBridge::write_files(const QStringList &paths, long count) {
    if (change_count_ != count) return false;
    ++writes_;
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const QString &p : paths) {
        urls << QUrl::fromLocalFile(p);
        copied += '\n' + urls.back().toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    clipboard_->setMimeData(data.release(), QClipboard::Clipboard);
    release_offered();
    own_change();
    qCDebug(clipboard_log, "wrote peer files, items: %lld", static_cast<long long>(paths.size()));
    return true;
}

long ClipboardBridge::clear() {
    // We keep the selection, with nothing in it: giving it up would be reported by the X
    // server a moment later as somebody else's change, and the files meant to follow
    // would then never be written.
    ++writes_;
    clipboard_->setMimeData(new QMimeData, QClipboard::Clipboard);
    release_offered();
    own_change();
    return change_count_;
}

}  // namespace clipboard
