#pragma once

#include "core/Records.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

class PackEditorDialog;
class PelkoAppState;

// Opens the pack editor and carries out what it asks: picking images and files, and saving
// (uploads, product sync, reuse alias, the local catalog, the fixed code). It outlives every
// dialog it opens, so a save keeps going after its dialog was cancelled and then stops.
class PackEditor {
  public:
    using FixedCardAction = std::function<QCoro::Task<>(Pack)>;
    PackEditor(PelkoAppState& app, FixedCardAction ensureFixedCard);

    QCoro::Task<> _packEditor(std::optional<Pack> existing = std::nullopt);
    QCoro::Task<> _newPack();
    // Lets the administrator pick an image and keeps a copy in the images folder of its kind.
    QCoro::Task<std::optional<QString>> _pickImage(QString folder, QString prefix);

    // The price as typed: "," counts as the decimal point; nothing when unusable.
    static std::optional<double> parsePrice(const QString& text);

  private:
    QCoro::Task<> pickIcon(QPointer<PackEditorDialog> dialog);
    QCoro::Task<> pickCover(QPointer<PackEditorDialog> dialog);
    QCoro::Task<> pickFiles(QPointer<PackEditorDialog> dialog);
    QCoro::Task<> save(QPointer<PackEditorDialog> dialog);

    PelkoAppState& _app;
    FixedCardAction _ensureFixedCard;
};
