// The peer-text rule of peer_text.h for Qt strings (header only: the library itself
// stays Qt-free). Views set the result as plain text (Qt::PlainText).
#pragma once

#include "peertext/peer_text.h"

#include <QString>

namespace peertext {

inline QString safe_text(const QString &text) {
    return QString::fromStdString(safe_text(std::string_view(text.toStdString())));
}

inline QString elided(const QString &text, std::size_t limit) {
    return QString::fromStdString(elided(std::string_view(text.toStdString()), limit));
}

inline QString safe_file_name(const QString &name) {
    return QString::fromStdString(safe_file_name(std::string_view(name.toStdString())));
}

}  // namespace peertext
