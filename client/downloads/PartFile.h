#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The file a download writes before the file is complete: final name + ".downloading", and
// beside it final name + ".downloading.validator", which holds the ETag or Last-Modified of
// the answer the part came from. A part continues only with its validator, so that bytes of
// another version of the file are never appended to it.
class PartFile {
  public:
    explicit PartFile(QString finalPath);

    const QString& finalPath() const { return _finalPath; }
    QString path() const { return _finalPath + QStringLiteral(".downloading"); }
    QString validatorPath() const { return path() + QStringLiteral(".validator"); }

    // Bytes of the part that can be continued and the validator to continue them with; an
    // offset of 0 when there is nothing to continue.
    struct Continuation {
        qint64 offset = 0;
        QByteArray validator;
    };
    Continuation continuation() const;

    // Opens the part to continue after `offset` bytes. Empty on success, else why not.
    QString openToContinue(QFile& file, qint64 offset) const;
    // Opens the part empty for a new answer, whose validator (may be empty: then the part can
    // not be continued) is kept beside it first.
    QString openAfresh(QFile& file, const QByteArray& validator) const;
    // Syncs the part to disk and gives it the final name, replacing an older file of that name
    // in one step. Empty on success, else why not.
    QString commit(QFile& file) const;
    // Removes the part and its validator.
    void discard() const;

  private:
    QString _finalPath;
};
