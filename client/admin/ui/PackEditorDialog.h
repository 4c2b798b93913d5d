#pragma once

#include "core/Records.h"
#include "shell/OverlayDialog.h"

#include <QMap>
#include <QStringList>
#include <optional>

class LabelledLineEdit;
class QComboBox;
class QLabel;
class QPushButton;
class Store;
class Switch;

// What the pack editor holds while it is open.
struct PackForm {
    QString game;
    QString title;
    QString size;
    QString priceText;
    QString sourceId;
    std::optional<QString> reusedPackId;
    bool generateFixedCard = false;
    std::optional<QString> iconPath;
    std::optional<QString> coverPath;
    QStringList files;     // full paths, in picker order
    QStringList fileNames; // the download name of each file, in the same order
};

// The dialog in which a pack is created or edited. It keeps the form's state and draws it;
// picking, uploading and saving are done by PackEditor through the signals below.
class PackEditorDialog : public OverlayDialog {
    Q_OBJECT

  public:
    PackEditorDialog(Store& store, std::optional<Pack> existing, QWidget* host);

    const std::optional<Pack> existing;
    PackForm form() const;
    // A new selection replaces the old one; every download name starts as the base name.
    void setFiles(const QStringList& files);
    void setIconPath(const QString& path);
    void setCoverPath(const QString& path);
    void setUploading(bool uploading);
    bool uploading() const { return _uploading; }
    // "创建并上架" or "保存修改"; disabled while a save is under way.
    QPushButton* saveButton() const { return _save; }

  Q_SIGNALS:
    void iconRequested();
    void coverRequested();
    void filesRequested();
    void saveRequested();

  private:
    void showFiles();
    void showImages();

    std::optional<QString> _iconPath;
    std::optional<QString> _coverPath;
    QStringList _files;
    QMap<QString, QString> _fileNames; // file path → download name
    bool _uploading = false;

    QComboBox* _source;
    QComboBox* _reuse;
    LabelledLineEdit* _game;
    LabelledLineEdit* _title;
    LabelledLineEdit* _size;
    LabelledLineEdit* _price;
    QPushButton* _filesButton;
    QLabel* _filesHint;
    QWidget* _fileNamesBox;
    QWidget* _thumbnails;
    Switch* _fixedCard;
    QPushButton* _save;
};
