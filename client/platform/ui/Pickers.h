#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

class QWidget;

// The system's file and folder pickers, opened without a nested event loop.
// Tests substitute a scripted subclass.
class Pickers {
  public:
    virtual ~Pickers() = default;
    // A folder, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QWidget* parent, QString title);
    // One image file, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickImageFile(QWidget* parent);
    // Any number of files of any type; empty when cancelled.
    virtual QCoro::Task<QStringList> pickFiles(QWidget* parent);
};
