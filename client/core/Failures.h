#pragma once

#include <QString>
#include <stdexcept>

// Every failure the client raises carries the text a screen shows after its prefix.
// what() is that text form, UTF-8 encoded.
class Failure : public std::runtime_error {
  public:
    explicit Failure(const QString& textForm) : std::runtime_error(textForm.toStdString()) {}
    QString textForm() const { return QString::fromUtf8(what()); }
};

// A refused operation: not signed in, not in cloud mode, a missing answer field.
class StateError : public Failure {
  public:
    explicit StateError(const QString& message)
        : Failure(QStringLiteral("Bad state: ") + message), _message(message) {}
    QString message() const { return _message; }

  private:
    QString _message;
};

// A status the operation does not accept.
class HttpException : public Failure {
  public:
    explicit HttpException(const QString& message)
        : Failure(QStringLiteral("HttpException: ") + message), _message(message) {}
    QString message() const { return _message; }

  private:
    QString _message;
};

// A file that could not be read, written, copied or created, with the path it concerns.
class FileSystemFailure : public Failure {
  public:
    FileSystemFailure(const QString& reason, const QString& path)
        : Failure(QStringLiteral("FileSystemException: ") + reason + QStringLiteral("，路径 = '") + path +
                  QStringLiteral("'")) {}
};

// An operation the user stopped.
class Cancelled : public Failure {
  public:
    Cancelled() : Failure(QStringLiteral("下载已取消。")) {}
};

// The text form of any failure that escaped an operation.
QString textForm(const std::exception& error);
