#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Every interface text administrators may override, by key, with its default, in the
// order the custom-text editor lists them.
const QList<QPair<QString, QString>>& defaultTexts();

// The default of a key, or the key itself when the table has none.
QString defaultTextFor(const QString& key);
