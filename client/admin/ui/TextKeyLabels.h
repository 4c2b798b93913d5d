#pragma once

#include <QString>

// The label shown above a custom text's field in the editor; the key itself when it has none.
QString textKeyLabel(const QString& key);
