#include "clipboard/clipboard_items.h"

#include "cliptypes/file_lists.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>

#include "clipboard/log.h"

namespace clipboard {

namespace {

bool valid_utf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);  // decoding is lazy: it runs here
    return !decoder.hasError();
}

std::optional<QByteArray> html_as_utf8(const QByteArray &bytes) {
    if (valid_utf8(bytes)) return bytes;
    QStringDecoder decoder(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || bytes.size() % 2 != 0) return std::nullopt;
    return text.toUtf8();
}

std::optional<QByteArray> image_png(const QByteArray &source) {
    auto fitted = fitting(source, image_limit);
    if (fitted && fitted->size() == source.size()) return fitted;
    if (fitted)
        qCInfo(clipboard_log, "image %lldB over the limit: shrunk to %lldB",
               static_cast<long long>(source.size()), static_cast<long long>(fitted->size()));
    else
        qCInfo(clipboard_log, "image %lldB over the limit: left out", static_cast<long long>(source.size()));
    return fitted;
}

}  // namespace

bool passed_as_bytes(const QString &mime) {
    // Not a MIME type (X target names such as TARGETS or UTF8_STRING), what is read for
    // itself, Qt's own image forms, and what names files (ours never leave as bytes, a
    // peer's would name this machine's files) or marks a secret.
    if (!mime.contains(QLatin1Char('/'))) return false;
    const QString m = mime.toLower();
    return !(m.startsWith(QLatin1String("text/plain")) || m.startsWith(QLatin1String("text/html")) ||
             m == QLatin1String(png) || cliptypes::names_files(mime.toStdString()) ||
             m == QLatin1String("application/x-qt-image") ||
             m.startsWith(QLatin1String("application/x-qt-")) || m == QLatin1String(concealed_type) ||
             m == QLatin1String("application/x-mavrole-files"));
}

std::optional<QByteArray> fitting(const QByteArray &image, qsizetype limit) {
    if (image.size() <= limit) return image;
    QImage decoded = QImage::fromData(image);
    if (decoded.isNull()) return std::nullopt;
    int side = std::max(decoded.width(), decoded.height());
    for (int attempt = 0; attempt < 3; ++attempt) {
        side /= 2;
        if (side < 1) return std::nullopt;
        QImage smaller = decoded.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        if (!smaller.save(&buffer, "PNG")) return std::nullopt;
        if (out.size() <= limit) return out;
    }
    return std::nullopt;
}

std::vector<ClipboardItem> items_from(const Snapshot &snapshot, qsizetype *too_large) {
    std::vector<ClipboardItem> items;
    if (too_large) *too_large = 0;
    if (!snapshot.files.empty()) {
        QStringList urls, names;
        for (const QUrl &u : snapshot.files) {
            urls << QString::fromUtf8(u.toEncoded());
            names << u.fileName();
        }
        items.push_back({uri_list, urls.join(QStringLiteral("\r\n")).toUtf8()});
        items.push_back({text_utf8, names.join(QLatin1Char('\n')).toUtf8()});
        return items;
    }
    // The text, HTML and image go last, so that they are the last to be dropped, and
    // they always have room among the core's 16 types.
    std::vector<ClipboardItem> tail;
    qsizetype left_out = 0;
    if (snapshot.png) {
        if (auto image = image_png(*snapshot.png))
            tail.push_back({png, *image});
        else
            left_out = snapshot.png->size();
    }
    if (snapshot.html)
        if (auto html = html_as_utf8(*snapshot.html)) tail.push_back({html_utf8, *html});
    if (snapshot.utf8_text)
        tail.push_back({text_utf8, *snapshot.utf8_text});
    else if (snapshot.text)
        tail.push_back({text_utf8, snapshot.text->toUtf8()});
    for (const auto &[mime, bytes] : snapshot.others)
        if (items.size() + tail.size() < max_items) items.push_back({mime, bytes});
    items.insert(items.end(), tail.begin(), tail.end());

    qsizetype total = 0;
    for (const auto &item : items) total += item.data.size();
    while (items.size() > 1 && total > total_limit) {
        total -= items.front().data.size();
        items.erase(items.begin());
    }
    if (total > total_limit) {
        left_out = total;
        items.clear();
    }
    if (too_large && items.empty()) *too_large = left_out;
    return items;
}

}  // namespace clipboard
