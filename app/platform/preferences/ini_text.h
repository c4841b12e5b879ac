// The preferences in QSettings' INI form, read from and written to files this program made
// itself: QSettings is never handed the preferences' own path, which it would open without
// looking at what stands there (a FIFO put there would block it for good).
#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform::ini_text {

using Values = std::map<QString, QVariant>;
using Changes = std::map<QString, std::optional<QVariant>>;  // none: the key is removed

// The keys and values the text holds; none when no copy of it could be made to read (the
// errno in `error`).
std::optional<Values> read(const QByteArray &text, int &error);

// Lays the changes over the INI file `name`, a file of this program's own, as QSettings
// writes them; none, or why not.
std::optional<QString> apply(const QString &name, const Changes &changes);

}  // namespace platform::ini_text
