/*
 * Gives names to the characters that serve as icons, as strings that go straight into labels,
 * buttons and painters. iconLabel() puts one before a text, glyphIcon() paints one into a pixmap
 * and Logo draws one itself. As they are ordinary text, no image is loaded, and their look depends
 * on the font that supplies the character. Some names share a glyph, so a character does not tell
 * which icon was meant.
 */
#pragma once

#include <QString>

// Icons are glyphs drawn in the widget's font, so they take the widget's colour and size.
// One table names them; pages ask by name.
namespace Icons {
// Inline makes each constant one object for the whole program, however many source files include
// the header; a plain const here would give every such file its own copy.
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
// Two characters in one string, so it needs about twice the width of check.
inline const QString doubleCheck = QStringLiteral("✓✓");
inline const QString clock = QStringLiteral("◷");
inline const QString admin = QStringLiteral("⚙");
inline const QString ticket = QStringLiteral("✉");
inline const QString image = QStringLiteral("▨");
inline const QString key = QStringLiteral("⚷");
inline const QString info = QStringLiteral("ℹ");
inline const QString add = QStringLiteral("+");
inline const QString edit = QStringLiteral("✎");
inline const QString expandMore = QStringLiteral("▾");
inline const QString expandLess = QStringLiteral("▴");
inline const QString star = QStringLiteral("★");
inline const QString bolt = QStringLiteral("ϟ");
inline const QString shield = QStringLiteral("⬢");
inline const QString box = QStringLiteral("◫");
inline const QString open = QStringLiteral("↗");
inline const QString globe = QStringLiteral("◎");
inline const QString globeOff = QStringLiteral("⊘");
inline const QString bin = QStringLiteral("⌧");
inline const QString eye = QStringLiteral("◉");
inline const QString conversation = QStringLiteral("❝");
inline const QString send = QStringLiteral("➤");
inline const QString upload = QStringLiteral("⇧");
inline const QString infinity = QStringLiteral("∞");
inline const QString list = QStringLiteral("☰");
inline const QString downloading = QStringLiteral("⇣");
// The same glyph as eye. In the same way adminPanel repeats admin, gift repeats sparkle, receipt
// repeats list, removeModerator repeats globeOff and lockReset repeats history. Each use keeps its
// own name, so one can change its glyph without altering the other.
inline const QString accountCircle = QStringLiteral("◉");
inline const QString supportAgent = QStringLiteral("☏");
inline const QString adminPanel = QStringLiteral("⚙");
inline const QString inventory = QStringLiteral("▤");
inline const QString people = QStringLiteral("⚇");
inline const QString statistics = QStringLiteral("▥");
inline const QString sparkle = QStringLiteral("✦");
inline const QString sweep = QStringLiteral("⌫");
inline const QString selectAll = QStringLiteral("☑");
inline const QString undo = QStringLiteral("↶");
inline const QString gift = QStringLiteral("✦");
inline const QString removeModerator = QStringLiteral("⊘");
inline const QString personRemove = QStringLiteral("⊖");
inline const QString history = QStringLiteral("⟲");
inline const QString eyeOff = QStringLiteral("◌");
inline const QString save = QStringLiteral("⇩");
inline const QString noteEdit = QStringLiteral("✍");
inline const QString logout = QStringLiteral("⇥");
inline const QString receipt = QStringLiteral("☰");
inline const QString premium = QStringLiteral("✪");
inline const QString wechat = QStringLiteral("✆");
inline const QString mailOpen = QStringLiteral("⊻");
inline const QString lockReset = QStringLiteral("⟲");
} // namespace Icons
