#include "views/style/peer_text.h"

namespace views {

namespace {

constexpr char16_t first_strong_isolate = 0x2068;
constexpr char16_t pop_directional_isolate = 0x2069;

bool is_bidi_control(char16_t c) {
    return c == 0x200e || c == 0x200f || c == 0x061c || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString peer_text(const QString &text) {
    QString out;
    out.reserve(text.size() + 2);
    out.append(QChar(first_strong_isolate));
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\t' || u == '\n' || u == '\r' || u == 0x0b || u == 0x0c || u == 0x85 || u == 0x2028 ||
            u == 0x2029)
            out.append(QLatin1Char(' '));
        else if (c.category() == QChar::Other_Control)
            out.append(QChar(QChar::ReplacementCharacter));
        else if (!is_bidi_control(u))
            out.append(c);
    }
    out.append(QChar(pop_directional_isolate));
    return out;
}

QString peer_text(const std::string &utf8) { return peer_text(QString::fromStdString(utf8)); }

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
