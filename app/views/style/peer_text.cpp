#include "views/style/peer_text.h"

#include "peertext/peer_text_qt.h"

namespace views {

namespace {

constexpr char16_t first_strong_isolate = 0x2068;
constexpr char16_t pop_directional_isolate = 0x2069;

QString isolated(const QString &text) {
    return QChar(first_strong_isolate) + text + QChar(pop_directional_isolate);
}

QString shown(const std::string &utf8, std::size_t limit) {
    return isolated(QString::fromStdString(peertext::elided(peertext::safe_text(utf8), limit)));
}

}  // namespace

QString peer_text(const QString &text) { return shown(text.toStdString(), peertext::shown_text_limit); }
QString peer_text(const std::string &utf8) { return shown(utf8, peertext::shown_text_limit); }
QString peer_name(const QString &name) { return shown(name.toStdString(), peertext::shown_name_limit); }
QString peer_name(const std::string &utf8) { return shown(utf8, peertext::shown_name_limit); }

QString without_isolation(const QString &text) {
    QString out = text;
    out.remove(QChar(first_strong_isolate));
    out.remove(QChar(pop_directional_isolate));
    return out;
}

QString plain_tooltip(const QString &text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString without_mnemonics(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

}  // namespace views
