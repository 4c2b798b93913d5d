#pragma once

#include <QString>

// Icons are glyphs drawn in the widget's font, so they take the widget's colour and size.
// One table names them; pages ask by name.
namespace Icons {
inline const QString grid = QStringLiteral("▦");
inline const QString compass = QStringLiteral("✧");
inline const QString download = QStringLiteral("⤓");
inline const QString person = QStringLiteral("☺");
inline const QString diamond = QStringLiteral("◆");
inline const QString refresh = QStringLiteral("↻");
inline const QString search = QStringLiteral("⌕");
inline const QString update = QStringLiteral("⇪");
inline const QString verified = QStringLiteral("✔");
inline const QString login = QStringLiteral("➜");
inline const QString help = QStringLiteral("?");
inline const QString folder = QStringLiteral("▣");
inline const QString remove = QStringLiteral("✕");
inline const QString check = QStringLiteral("✓");
inline const QString doubleCheck = QStringLiteral("✓✓");
inline const QString clock = QStringLiteral("◷");
inline const QString admin = QStringLiteral("⚙");
inline const QString ticket = QStringLiteral("✉");
inline const QString image = QStringLiteral("▨");
inline const QString key = QStringLiteral("⚿");
inline const QString info = QStringLiteral("ℹ");
inline const QString add = QStringLiteral("+");
inline const QString edit = QStringLiteral("✎");
inline const QString expandMore = QStringLiteral("▾");
inline const QString expandLess = QStringLiteral("▴");
inline const QString star = QStringLiteral("★");
inline const QString bolt = QStringLiteral("ϟ");
inline const QString shield = QStringLiteral("⛨");
inline const QString mailOpen = QStringLiteral("⊻");
inline const QString lockReset = QStringLiteral("⟲");
inline const QString send = QStringLiteral("➤");
inline const QString bin = QStringLiteral("⌧");
} // namespace Icons
