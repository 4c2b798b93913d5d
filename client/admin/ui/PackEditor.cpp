/*
 * Runs the pack editor dialog and does the work behind its buttons as separate coroutines: picking
 * an icon, a cover or files, and saving. The dialog holds the input and emits signals, while this
 * code reads a snapshot of its form and talks to the store. Every handler gets a QPointer to the
 * dialog, since it may be gone after any wait. A save checks the input, uploads files, fills in
 * the pack, uploads images, syncs the record, updates the local catalog, closes the dialog and
 * finally creates the fixed code if asked.
 */
#include "admin/ui/PackEditor.h"

#include "admin/ui/PackEditorDialog.h"
#include "core/Async.h"
#include "core/Failures.h"
#include "core/Store.h"
#include "platform/ui/Pickers.h"
#include "shell/PelkoAppState.h"
#include "shell/PressOnce.h"

#include <QDateTime>
#include <QFile>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace {
// Returns a pointer into the store's own list, or null when the id is gone. The list can change
// during a wait, so look the pack up again afterwards and don't keep the pointer.
Pack* packWithId(Store& store, const QString& id) {
    for (Pack& pack : store.packs) {
        if (pack.id == id) return &pack;
    }
    return nullptr;
}

// Needed at save time because the dialog fills its source list once, when it opens, and the store
// may have changed since.
bool hasSource(const Store& store, const QString& id) {
    return std::any_of(store.sources.begin(), store.sources.end(),
                       [&](const Source& s) { return s.id == id; });
}
} // namespace

PackEditor::PackEditor(PelkoAppState& app, FixedCardAction ensureFixedCard)
    : _app(app), _ensureFixedCard(std::move(ensureFixedCard)) {}

std::optional<double> PackEditor::parsePrice(const QString& text) {
    bool ok = false;
    const double price = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(price) || price < 0) return std::nullopt;
    return price;
}

QCoro::Task<> PackEditor::_newPack() {
    co_await _packEditor();
}

QCoro::Task<> PackEditor::_packEditor(std::optional<Pack> existing) {
    // A new pack must belong to a source, and save() refuses one that is unknown, so the dialog
    // would be a dead end. Editing is still allowed.
    if (!existing && _app.store->sources.isEmpty()) {
        _app.showSnackBar(QStringLiteral("请先新增来源平台，再新建资源包。"));
        co_return;
    }
    auto* dialog = new PackEditorDialog(*_app.store, std::move(existing), _app.navigatorKey);
    // The handlers capture this guard instead of the raw pointer, because their coroutines can
    // outlast the dialog.
    const QPointer<PackEditorDialog> guard(dialog);
    QObject::connect(dialog, &PackEditorDialog::iconRequested, dialog,
                     [this, guard] { launch(pickIcon(guard), "icon pick"); });
    QObject::connect(dialog, &PackEditorDialog::coverRequested, dialog,
                     [this, guard] { launch(pickCover(guard), "cover pick"); });
    QObject::connect(dialog, &PackEditorDialog::filesRequested, dialog,
                     [this, guard] { launch(pickFiles(guard), "file pick"); });
    QObject::connect(dialog, &PackEditorDialog::saveRequested, dialog,
                     [this, guard] { launchFrom(guard->saveButton(), save(guard), "pack save"); });
    // Waits here until the dialog closes; the handlers above run as tasks of their own in the
    // meantime.
    co_await dialog->exec();
}

// Gives nothing when the picker is cancelled. An error while keeping the copy is left to the
// callers, which show it.
QCoro::Task<std::optional<QString>> PackEditor::_pickImage(QString folder, QString prefix) {
    const std::optional<QString> picked = co_await _app.pickers().pickImageFile(_app.navigatorKey);
    if (!picked) co_return std::nullopt;
    co_return _app.store->_keepPickedImage(*picked, folder, prefix);
}

QCoro::Task<> PackEditor::pickIcon(QPointer<PackEditorDialog> dialog) {
    try {
        const std::optional<QString> path =
            co_await _pickImage(QStringLiteral("icons"), QStringLiteral("icon"));
        if (path && dialog) dialog->setIconPath(*path);
    } catch (const std::exception& e) {
        _app.showSnackBar(QStringLiteral("图片保存失败：") + textForm(e));
    }
}

QCoro::Task<> PackEditor::pickCover(QPointer<PackEditorDialog> dialog) {
    try {
        const std::optional<QString> path =
            co_await _pickImage(QStringLiteral("covers"), QStringLiteral("cover"));
        if (path && dialog) dialog->setCoverPath(*path);
    } catch (const std::exception& e) {
        _app.showSnackBar(QStringLiteral("图片保存失败：") + textForm(e));
    }
}

QCoro::Task<> PackEditor::pickFiles(QPointer<PackEditorDialog> dialog) {
    const QStringList files = co_await _app.pickers().pickFiles(_app.navigatorKey);
    // The files button is disabled during an upload, but a picker opened earlier can still return
    // then. Its choice is dropped, so the list shown stays the one being sent.
    if (!files.isEmpty() && dialog && !dialog->uploading()) dialog->setFiles(files);
}

QCoro::Task<> PackEditor::save(QPointer<PackEditorDialog> dialog) {
    if (!dialog) co_return;
    Store& store = *_app.store;
    // The form and the pack being edited are copied before the first wait, so the later steps need
    // the dialog just for its state and for closing it.
    const PackForm form = dialog->form();
    const std::optional<Pack> existing = dialog->existing;
    const std::optional<double> price = parsePrice(form.priceText);
    if (form.game.trimmed().isEmpty() || form.title.trimmed().isEmpty() || !price) {
        _app.showSnackBar(QStringLiteral("请填写游戏名、资源包名和有效价格。"));
        co_return;
    }
    if (!hasSource(store, form.sourceId)) {
        _app.showSnackBar(QStringLiteral("所选来源平台已不存在，请重新选择。"));
        co_return;
    }
    // Fixed before any upload because files and images are sent under this id. A new one is "p"
    // plus the current milliseconds, such as p1700000000000.
    const QString packId =
        existing ? existing->id : QStringLiteral("p") + QString::number(QDateTime::currentMSecsSinceEpoch());
    // A pack either takes its files from another pack or brings its own, so both together are
    // refused before anything is sent.
    if (form.reusedPackId && !form.files.isEmpty()) {
        _app.showSnackBar(QStringLiteral("复用已有资源时无需选择新资源文件。"));
        co_return;
    }

    std::optional<QString> uploadSummary;
    if (!form.files.isEmpty()) {
        // Stays set through the image uploads and the sync too; the failure paths switch it off
        // again so the user can retry.
        dialog->setUploading(true);
        try {
            uploadSummary = co_await store._uploadCosFiles(packId, form.files, form.fileNames);
        } catch (const std::exception& e) {
            if (dialog) dialog->setUploading(false);
            _app.showSnackBar(QStringLiteral("资源直传失败：") + textForm(e));
            co_return;
        }
    }
    if (!dialog) // cancelled while the files went up: nothing is saved
        co_return;

    // A new pack lives here until it is saved; an edited one is changed in the catalog.
    Pack created;
    // Finds the edited pack anew on each call, as it may have been removed during a wait; for a
    // new pack it always gives the local one.
    auto target = [&]() -> Pack* { return existing ? packWithId(store, packId) : &created; };
    if (existing && !target()) {
        _app.showSnackBar(QStringLiteral("资源包已被删除，无法保存修改。"));
        co_return;
    }
    // This reference is used just up to the next wait; after that, target() is asked again.
    Pack& pack = *target();
    // An edited pack keeps its own id, preview flag and published flag.
    if (!existing) {
        pack.id = packId;
        pack.freePreview = false;
        pack.published = true;
    }
    pack.source = form.sourceId;
    pack.game = form.game.trimmed();
    pack.title = form.title.trimmed();
    pack.size = form.size.trimmed();
    pack.price = *price;
    pack.memberIncluded = true;
    pack.iconPath = form.iconPath;
    pack.coverPath = form.coverPath;

    Pack saved;
    try {
        // A path whose file is no longer on this machine is skipped, which leaves the image URL
        // the pack already has.
        if (form.iconPath && QFile::exists(*form.iconPath)) {
            const QString url =
                co_await store._uploadCloudImage(packId, QStringLiteral("icon"), *form.iconPath);
            if (Pack* p = target()) p->iconUrl = url;
        }
        if (form.coverPath && QFile::exists(*form.coverPath)) {
            const QString url =
                co_await store._uploadCloudImage(packId, QStringLiteral("cover"), *form.coverPath);
            if (Pack* p = target()) p->coverUrl = url;
        }
        // Syncing, adding to the catalog and creating the fixed code all use this copy, so a
        // change to the catalog during those waits cannot affect them.
        Pack* current = target();
        if (!current) throw StateError(QStringLiteral("资源包已被删除。"));
        saved = *current;
        co_await store._syncCloudPack(saved);
        // Sent after the sync, so the gateway has been given the pack before the alias refers to
        // it.
        if (form.reusedPackId) {
            Json alias = {{"pack_id", packId.toStdString()},
                          {"source_pack_id", form.reusedPackId->toStdString()}};
            co_await store._adminCloudPost(QStringLiteral("/admin/pack/alias"), std::move(alias));
        }
    } catch (const std::exception& e) {
        if (dialog) dialog->setUploading(false);
        _app.showSnackBar(QStringLiteral("资源文件已上传，但商品同步失败：") + textForm(e));
        co_return;
    }

    if (!dialog) // the gateway may hold the record already; the local catalog stays as it was
        co_return;
    // An edited pack was changed in place, so listeners just need telling; a new one still has to
    // enter the catalog.
    if (existing)
        store.notifyListeners();
    else
        store.addPack(saved);
    dialog->done(1);

    // Runs after the dialog is closed and has its own error message, because the pack is saved by
    // now whether or not the code can be made.
    if (form.generateFixedCard) {
        try {
            co_await _ensureFixedCard(saved);
        } catch (const std::exception& e) {
            _app.showSnackBar(QStringLiteral("商品已上架，但卡密生成失败：") + textForm(e));
        }
    }
    if (uploadSummary) _app.showSnackBar(*uploadSummary);
}
