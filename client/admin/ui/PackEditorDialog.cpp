/*
 * Builds the form for creating or editing a pack and holds what the user enters until PackEditor
 * asks for it through form(). The dialog uploads and saves nothing itself: its buttons emit
 * signals, and PackEditor answers through setFiles(), setIconPath(), setCoverPath() and
 * setUploading(). Chosen files and their editable download names are kept in a list and a map
 * keyed by path. showFiles() and showImages() rebuild their areas from these fields, so a setter
 * changes the field first and then redraws.
 */
#include "admin/ui/PackEditorDialog.h"

#include "admin/PackFileNames.h"
#include "core/Store.h"
#include "shell/Icons.h"
#include "shell/LabelledField.h"
#include "shell/PelkoAppState.h"
#include "shell/StackBelowWidth.h"
#include "shell/Switch.h"
#include "shell/Theme.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

namespace {

// Wraps long text, since the form never scrolls sideways.
QLabel* dimLine(const QString& text, QWidget* parent, int pixelSize = 12) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Theme::font(pixelSize));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(0xFFFFFFFF, 0.54)));
    return label;
}

// A choice under a dimmer, wrapping caption, as wide as the form.
QWidget* comboWithCaption(const QString& caption, QComboBox* combo, QWidget* parent) {
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Long choices (a reused pack's game and title) are cut in the closed box rather than
    // widening the form past its column.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return new LabelledField(caption, combo, {.gap = 4, .captionOpacity = 0.54, .wrapCaption = true}, parent);
}

// An image from a local file, scaled to cover the size, with rounded corners.
QLabel* thumbnail(const QString& path, QSize size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size);
    QPixmap canvas(size);
    // A new pixmap has undefined content; clearing it keeps the area outside the rounded corners
    // see-through.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 12, 12);
    // Set before either branch draws, so the grey placeholder for an unreadable image gets the
    // same rounded corners as a picture.
    painter.setClipPath(clip);
    const QPixmap image(path);
    if (image.isNull())
        painter.fillRect(QRect(QPoint(0, 0), size), Theme::color(0xFFFFFFFF, 0.08));
    else {
        // Scales until both sides are covered, then cuts out the middle. A 300 x 200 image for a
        // 64 x 64 box becomes 96 x 64, and the cut starts at x = (96 - 64) / 2 = 16, y = 0.
        const QPixmap scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect middle((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2,
                           size.width(), size.height());
        painter.drawPixmap(QRect(QPoint(0, 0), size), scaled, middle);
    }
    // Painting has to be finished before the pixmap is handed to the label.
    painter.end();
    label->setPixmap(canvas);
    return label;
}

// One row of text with optional parts: an empty icon leaves out the glyph and makes its colour
// irrelevant, and a null trailing widget leaves the right side free.
QWidget* fixedLine(const QString& icon, quint32 iconColor, const QString& title, const QString& text,
                   QWidget* trailing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(icon, row);
        glyph->setFont(Theme::font(20));
        glyph->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(iconColor)));
        layout->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* heading = new QLabel(title, row);
    heading->setFont(Theme::font(14, 700));
    heading->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(dimLine(text, row));
    layout->addLayout(texts, 1);
    if (trailing) layout->addWidget(trailing);
    return row;
}

} // namespace

// The parameter is moved into the member before the body runs, so everything below must read
// existing and not existingPack.
PackEditorDialog::PackEditorDialog(Store& store, std::optional<Pack> existingPack, QWidget* host)
    : OverlayDialog(host, 488), existing(std::move(existingPack)) {
    setObjectName(QStringLiteral("packEditor"));
    setTitle(existing ? QStringLiteral("编辑资源包") : QStringLiteral("新建资源包"));
    if (existing) {
        _iconPath = existing->iconPath;
        _coverPath = existing->coverPath;
    }

    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the fields, which scroll into view
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the form within the window. A host 900 high allows 700, giving a range of 560 to 700;
    // at 600 both limits are 400; at 480 the floor of 320 applies to both.
    const int visibleHeight = qMax(320, host->height() - 200);
    scroll->setMinimumHeight(qMin(560, visibleHeight));
    scroll->setMaximumHeight(visibleHeight);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("packEditorBody"));
    body->setStyleSheet(QStringLiteral("QWidget#packEditorBody { background: transparent; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetMinimumSize); // scroll rather than squeeze the fields
    scroll->setWidget(body);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    content()->addWidget(scroll);

    _source = new QComboBox(body);
    _source->setObjectName(QStringLiteral("sourceChoice"));
    for (const Source& source : store.sources)
        _source->addItem(source.name, source.id);
    // findData gives -1 when nothing matches, as for a new pack or a source no longer listed, and
    // qMax turns that into the first entry.
    _source->setCurrentIndex(qMax(0, _source->findData(existing ? existing->source : QString())));
    column->addWidget(comboWithCaption(QStringLiteral("来源平台"), _source, body));

    _reuse = new QComboBox(body);
    _reuse->setObjectName(QStringLiteral("reuseChoice"));
    // The first entry carries an empty id, which form() reads as "no reuse".
    _reuse->addItem(QStringLiteral("独立上传新资源文件"), QString());
    // The pack being edited is left out so that it cannot be chosen as the source of its own
    // files.
    for (const Pack& pack : store.packs) {
        if (!existing || pack.id != existing->id)
            _reuse->addItem(QStringLiteral("复用：") + pack.game + QStringLiteral(" · ") + pack.title,
                            pack.id);
    }
    column->addWidget(comboWithCaption(QStringLiteral("资源文件来源（可选）"), _reuse, body));

    _game = new LabelledLineEdit(QStringLiteral("游戏名称"), consoleTextField, body);
    _title = new LabelledLineEdit(QStringLiteral("资源包名称"), consoleTextField, body);
    _size = new LabelledLineEdit(QStringLiteral("资源体积"), consoleTextField, body);
    _price = new LabelledLineEdit(QStringLiteral("单包价格（支持 9.99）"), consoleTextField, body);
    // Just a hint for on-screen keyboards; it does not restrict typing. The text is checked by
    // PackEditor::parsePrice() when saving.
    _price->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _game->edit()->setText(existing ? existing->game : QString());
    _title->edit()->setText(existing ? existing->title : QString());
    _size->edit()->setText(existing ? existing->size : QStringLiteral("500 MB"));
    _price->edit()->setText(existing ? PelkoAppState::_money(existing->price) : QStringLiteral("29.00"));
    for (LabelledLineEdit* field : {_game, _title, _size, _price})
        column->addWidget(field);

    auto* imageRow = new QWidget(body);
    auto* imageButtons = new QHBoxLayout(imageRow);
    imageButtons->setContentsMargins(0, 0, 0, 0);
    auto* iconButton = new QPushButton(Icons::image + QStringLiteral(" 上传商品图标"), body);
    auto* coverButton = new QPushButton(Icons::image + QStringLiteral(" 上传商品封面图"), body);
    _filesButton = new QPushButton(Icons::upload + QStringLiteral(" 选择并直传资源文件"), body);
    iconButton->setObjectName(QStringLiteral("iconButton"));
    coverButton->setObjectName(QStringLiteral("coverButton"));
    _filesButton->setObjectName(QStringLiteral("filesButton"));
    for (QPushButton* button : {iconButton, coverButton, _filesButton})
        Theme::setVariant(button, "outlined");
    imageButtons->addWidget(iconButton);
    imageButtons->addWidget(coverButton);
    imageButtons->addStretch();
    stackBelowWidth(imageRow, imageButtons);
    column->addWidget(imageRow);
    column->addWidget(_filesButton, 0, Qt::AlignLeft);
    connect(iconButton, &QPushButton::clicked, this, &PackEditorDialog::iconRequested);
    connect(coverButton, &QPushButton::clicked, this, &PackEditorDialog::coverRequested);
    connect(_filesButton, &QPushButton::clicked, this, &PackEditorDialog::filesRequested);

    _filesHint = dimLine(QString(), body);
    _filesHint->setObjectName(QStringLiteral("filesHint"));
    column->addWidget(_filesHint);
    _fileNamesBox = new QWidget(body);
    // A layout constructed with a widget installs itself there and belongs to it, so no pointer is
    // kept; showFiles() gets it back through layout().
    new QVBoxLayout(_fileNamesBox);
    _fileNamesBox->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_fileNamesBox);
    _thumbnails = new QWidget(body);
    new QHBoxLayout(_thumbnails);
    _thumbnails->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_thumbnails);

    column->addWidget(fixedLine(Icons::diamond, Theme::membership, QStringLiteral("钻石会员全站免费"),
                                QStringLiteral("所有已上架资源均会自动包含在钻石会员权益中。"), nullptr,
                                body));
    _fixedCard = new Switch(body);
    _fixedCard->setObjectName(QStringLiteral("fixedCardSwitch"));
    _fixedCard->setAccessibleName(QStringLiteral("保存后生成商品固定卡密"));
    column->addWidget(fixedLine(QString(), 0, QStringLiteral("保存后生成商品固定卡密"),
                                QStringLiteral("适用于闲鱼自动发货；每个账户仅可兑换一次此商品。"),
                                _fixedCard, body));

    auto* cancel = addCancelButton();
    cancel->setObjectName(QStringLiteral("cancelButton"));
    _save = new QPushButton(panel());
    _save->setObjectName(QStringLiteral("saveButton"));
    Theme::setVariant(_save, "filled");
    buttons()->addWidget(_save);
    // Pressing save does not close the dialog. PackEditor closes it once the pack is saved, so a
    // refused or failed save leaves the input in place.
    connect(_save, &QPushButton::clicked, this, &PackEditorDialog::saveRequested);

    // These calls set the first texts and visibility, including the caption of the save button,
    // which was created without one. They use the widgets made above and so must come last.
    showFiles();
    showImages();
    setUploading(false);
}

// Returns a copy of the input as typed, untrimmed and unchecked; PackEditor::save() does both.
PackForm PackEditorDialog::form() const {
    PackForm form;
    form.game = _game->text();
    form.title = _title->text();
    form.size = _size->text();
    form.priceText = _price->text();
    form.sourceId = _source->currentData().toString();
    // Turns the empty id of the first entry into an unset optional, which is what save() tests.
    const QString reused = _reuse->currentData().toString();
    if (!reused.isEmpty()) form.reusedPackId = reused;
    form.generateFixedCard = _fixedCard->isChecked();
    form.iconPath = _iconPath;
    form.coverPath = _coverPath;
    form.files = _files;
    // Keeps the names in step with the files: the name at an index belongs to the file at the same
    // index. If /tmp/a.zip is renamed to b.zip, files[0] is /tmp/a.zip and fileNames[0] is b.zip.
    for (const QString& file : _files)
        form.fileNames << _fileNames.value(file, baseNameOf(file));
    return form;
}

// A new choice replaces the earlier one, and names typed for it are dropped even for a file chosen
// again. The map has to be filled before showFiles(), which reads the fields' texts from it.
void PackEditorDialog::setFiles(const QStringList& files) {
    _files = files;
    _fileNames.clear();
    for (const QString& file : files)
        _fileNames.insert(file, baseNameOf(file));
    showFiles();
}

void PackEditorDialog::setIconPath(const QString& path) {
    _iconPath = path;
    showImages();
}

void PackEditorDialog::setCoverPath(const QString& path) {
    _coverPath = path;
    showImages();
}

// Blocks a second save and a change of files during an upload. The cancel button is left alone, so
// the dialog can still be closed. When idle, the caption depends on whether a pack is being
// edited.
void PackEditorDialog::setUploading(bool uploading) {
    _uploading = uploading;
    _filesButton->setEnabled(!uploading);
    _save->setEnabled(!uploading);
    _save->setText(uploading  ? QStringLiteral("正在直传 COS，请稍候…")
                   : existing ? QStringLiteral("保存修改")
                              : QStringLiteral("创建并上架"));
}

void PackEditorDialog::showFiles() {
    _filesHint->setText(
        _files.isEmpty()
            ? QStringLiteral("图标用于信息栏；封面图用于前台商品大卡片。任意资源文件可在此一次多选直传 COS。")
            : QStringLiteral("已选择 %1 个资源文件；可修改下载文件名，但必须保留原后缀。")
                  .arg(_files.size()));
    QLayout* column = _fileNamesBox->layout();
    // takeAt() just detaches an item from the layout, so the widget and the item are deleted
    // separately. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A hidden widget takes no room in the column, so no gap is left when there are no files.
    _fileNamesBox->setVisible(!_files.isEmpty());
    if (_files.isEmpty()) return;
    auto* caption = new QLabel(QStringLiteral("下载文件名"), _fileNamesBox);
    caption->setFont(Theme::font(14, 700));
    column->addWidget(caption);
    for (const QString& file : std::as_const(_files)) {
        auto* field = new LabelledLineEdit(baseNameOf(file), consoleTextField, _fileNamesBox);
        field->setObjectName(QStringLiteral("upload-name-") + file);
        // Filled before textChanged is connected, so setting the text does not write back into the
        // map.
        field->edit()->setText(_fileNames.value(file));
        // Stores the trimmed name under the file's full path, so two files with the same base name
        // stay apart. It does not redraw, because showFiles() would delete the field being typed
        // in.
        connect(field->edit(), &QLineEdit::textChanged, this,
                [this, file](const QString& text) { _fileNames.insert(file, text.trimmed()); });
        column->addWidget(field);
        column->addWidget(dimLine(QStringLiteral("可修改名称；例如保留 .7z.001 / .7z.002 后缀即可自动解压"),
                                  _fileNamesBox, 11));
    }
}

// Throws away the old thumbnails and builds new ones from the two paths. The last item removed is
// the stretch, which has no widget; deleting a null pointer does nothing.
void PackEditorDialog::showImages() {
    QLayout* row = _thumbnails->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _thumbnails->setVisible(_iconPath || _coverPath);
    // The icon is shown square and the cover wide, at the same height of 64.
    if (_iconPath) row->addWidget(thumbnail(*_iconPath, {64, 64}, _thumbnails));
    if (_coverPath) row->addWidget(thumbnail(*_coverPath, {150, 64}, _thumbnails));
    // Added again on each redraw because the loop above removed it; it keeps the images at the
    // left. The cast holds because the constructor gave this widget a QHBoxLayout, and QLayout
    // itself has no addStretch().
    static_cast<QHBoxLayout*>(row)->addStretch();
}
