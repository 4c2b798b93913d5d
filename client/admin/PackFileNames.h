#pragma once

#include <QString>

// The part of a path after its last backslash or slash, whichever system wrote it.
QString baseNameOf(const QString& path);

// A text made usable as one component of a folder name: separators and the characters
// Windows refuses in names become "_", so the text can never reach another folder.
QString folderComponent(const QString& text);
