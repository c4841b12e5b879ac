// Text that another device chose (device names, file names, addresses, resolver errors)
// reaches a label, a tooltip or a window only through these functions.
#pragma once

#include <QString>

#include <string>

namespace views {

// The one rule for showing peer-chosen text (peertext::safe_text, peertext/peer_text.h:
// line and tab controls become spaces, other controls U+FFFD, directional marks,
// embeddings, overrides and isolates removed), and the result wrapped in a first-strong
// isolate (U+2068 … U+2069), so that it cannot reorder the text it is placed into. Show
// the result with Qt::PlainText. At most peertext::shown_text_limit characters are kept, the
// rest elided with "…".
QString peer_text(const QString &text);
QString peer_text(const std::string &utf8);
// The same for a device name, kept to peertext::shown_name_limit characters: what goes into a
// title, a menu item, a notice or a sentence.
QString peer_name(const QString &name);
QString peer_name(const std::string &utf8);

// `text` without the isolation marks peer_text() adds: the accessible name of a label.
QString without_isolation(const QString &text);

// A tooltip that shows `text` literally (Qt takes a tooltip that looks like markup for
// rich text).
QString plain_tooltip(const QString &text);

// A text for a QAction or a button title: "&" shown as itself, not as a mnemonic.
QString without_mnemonics(const QString &text);

}  // namespace views
