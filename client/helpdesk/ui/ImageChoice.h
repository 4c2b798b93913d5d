#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class Pickers;
class QPushButton;
class QToolButton;

// An optional image file chosen with the native picker: an outlined button that reads
// emptyLabel until a file is chosen and "已选择图片" after, and beside it, only while a file
// is chosen, a close button "移除图片" that clears the choice. Cancelling keeps the choice.
class ImageChoice : public QWidget {
  public:
    ImageChoice(Pickers& pickers, const QString& emptyLabel, QWidget* parent = nullptr);

    const std::optional<QString>& file() const { return _file; }
    void setFile(std::optional<QString> file);
    void clear() { setFile(std::nullopt); }
    // Opens the picker; a picked file that has a path becomes the choice.
    QCoro::Task<> choose();

  private:
    Pickers& _pickers;
    QString _emptyLabel;
    std::optional<QString> _file;
    QPushButton* _chooseButton;
    QToolButton* _removeButton;
};
