#pragma once

#include <QSet>
#include <QString>
#include <optional>

// Rules for the names the downloads write into folders. Names from the gateway are
// outside input: none of them may lead out of the folder it is written into.

// name with each of \ / : * ? " < > | replaced by "_"; blanks are kept.
QString replaceForbiddenCharacters(const QString& name);

// name with every control character (NUL included) replaced by "_".
QString replaceControlCharacters(const QString& name);

// True when name can stand as one entry of a folder on every system: not empty, not made
// of dots and blanks only, free of separators and control characters, and not a device
// name of Windows (CON, NUL, COM1, LPT1.txt ...).
bool isUsableEntryName(const QString& name);

// The name a downloaded file is saved under: the gateway's "file_name" with the forbidden
// characters replaced, or packId + "-" + index + ".bin" when it is absent or unusable.
QString savedFileName(const std::optional<QString>& fileName, const QString& packId, int index);

// Whether the pack whose first file is saved under this name is an archive for 7-Zip:
// .7z, .7z.<digits>, .zip or .rar, in any case.
bool isArchiveName(const QString& savedName);

// The name a file is saved under in a folder that the download shares with other content: name
// itself when nothing of that name is there (counting an unfinished ".downloading" file) or when
// it is one of replaceable, the files an earlier download of the same pack wrote; otherwise
// "stem (n).suffix" with the smallest free n, as a browser saves a second file of one name.
QString unusedEntryName(const QString& folder, const QString& name, const QSet<QString>& replaceable);
