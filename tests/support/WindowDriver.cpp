/*
 * Finds visible widgets of a window, sends them mouse, key and input-method events, and waits by
 * testing a condition again and again while the event loop runs. The lookups answer null when
 * nothing matches, and click and navigate turn that into a test failure. Waiting for a snack, a
 * text or a dialog is the matching lookup repeated through waitFor, and all waits share the
 * time-out _timeoutMs. File pickers are windows of their own, so they are sought among the
 * application's top-level widgets.
 */
#include "WindowDriver.h"

#include "pages/PackCard.h"
#include "shell/OverlayDialog.h"
#include "shell/SideNavEntry.h"
#include "shell/SnackBar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
// Buttons read "<icon glyph> <label>" or just "<label>".
QString withoutGlyph(const QString& text) {
    const int space = text.indexOf(QLatin1Char(' '));
    // A glyph is one QChar or a surrogate pair, so the first space has to stand at index 1 or 2:
    // "× Close" gives "Close", while "Log in" has its space at index 3 and stays whole. button()
    // compares the uncut text too, so a label that begins with a one-letter word is still found.
    if (space == 1 || (space == 2 && text.at(0).isHighSurrogate())) return text.mid(space + 1).trimmed();
    return text;
}
} // namespace

// The window is not owned. The lookups dereference the pointer, so the window must still exist
// whenever one is called without a root.
WindowDriver::WindowDriver(QWidget* window, int timeoutMs) : _window(window), _timeoutMs(timeoutMs) {}

QAbstractButton* WindowDriver::button(const QString& label, QWidget* root) const {
    for (QAbstractButton* candidate : (root ? root : _window.data())->findChildren<QAbstractButton*>()) {
        if (candidate->isVisible() &&
            (candidate->text() == label || withoutGlyph(candidate->text()) == label))
            return candidate;
    }
    return nullptr;
}

// Button texts keep their glyph here, so waitForText needs the full text where button() also takes
// the bare label.
QStringList WindowDriver::visibleTexts(QWidget* root) const {
    QStringList texts;
    for (QWidget* widget : (root ? root : _window.data())->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            texts << label->text();
        else if (auto* pressable = qobject_cast<QAbstractButton*>(widget);
                 pressable && !pressable->text().isEmpty())
            texts << pressable->text();
    }
    return texts;
}

PackCard* WindowDriver::card(const QString& packId) const {
    for (PackCard* candidate : widgetsOf<PackCard>()) {
        if (candidate->isVisible() && candidate->view().pack.id == packId) return candidate;
    }
    return nullptr;
}

OverlayDialog* WindowDriver::dialog(const QString& objectName) const {
    return find<OverlayDialog>(objectName);
}

QLineEdit* WindowDriver::field(const QString& caption, QWidget* root) const {
    for (QLineEdit* candidate : (root ? root : _window.data())->findChildren<QLineEdit*>()) {
        // The caption is compared with the accessible name, so a field without one is not found by
        // the label drawn beside it.
        if (candidate->isVisible() && candidate->accessibleName() == caption) return candidate;
    }
    return nullptr;
}

void WindowDriver::click(const QString& label, QWidget* root) const {
    QAbstractButton* target = button(label, root);
    if (!target)
        QTest::qFail(qPrintable(QStringLiteral("no visible button \"%1\"; visible: %2")
                                    .arg(label, visibleTexts(root).join(QStringLiteral(" | ")))),
                     __FILE__, __LINE__);
    else
        click(target);
}

void WindowDriver::click(QAbstractButton* target) const {
    // By default a failed QVERIFY2 returns from this method only; the calling test function goes
    // on unless it checks for the failure itself.
    QVERIFY2(target->isEnabled(),
             qPrintable(QStringLiteral("button \"%1\" is disabled").arg(target->text())));
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

// The header only forward-declares PackCard and so cannot name its action type; the action comes
// as an int and is compared after a cast.
void WindowDriver::clickCardButton(PackCard* card, int action) const {
    for (const PackCard::Button& shown : card->buttons()) {
        if (static_cast<int>(shown.action) == action) {
            // The button is painted, not a widget, so the click goes to the card at the centre of
            // the rectangle it reports. The move comes first, so the card sees the pointer there
            // before the press.
            QTest::mouseMove(card, shown.rect.center());
            QTest::mouseClick(card, Qt::LeftButton, {}, shown.rect.center());
            return;
        }
    }
    QTest::qFail("the card shows no such button", __FILE__, __LINE__);
}

void WindowDriver::navigate(const QString& entry) const {
    // Looks afresh on each call, since clicking a group changes which entries are visible.
    const auto visibleEntry = [&]() -> SideNavEntry* {
        for (SideNavEntry* candidate : widgetsOf<SideNavEntry>()) {
            if (candidate->isVisible() && candidate->text() == entry &&
                candidate->kind() != SideNavEntry::Kind::Group)
                return candidate;
        }
        return nullptr;
    };
    if (!visibleEntry()) {
        // A group opens when its title is clicked; its entries then show.
        for (SideNavEntry* group : widgetsOf<SideNavEntry>()) {
            // The entry is sought again before each click, so no further group is clicked once it
            // shows. Groups tried before the right one are not clicked back.
            if (group->isVisible() && group->kind() == SideNavEntry::Kind::Group && visibleEntry() == nullptr)
                QTest::mouseClick(group, Qt::LeftButton, {}, group->rect().center());
        }
    }
    SideNavEntry* target = visibleEntry();
    QVERIFY2(target, qPrintable(QStringLiteral("no side navigation entry \"%1\"").arg(entry)));
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

void WindowDriver::type(QWidget* field, const QString& text) const {
    field->setFocus();
    // Select all and delete, so the text replaces what the field held; an empty text just clears
    // it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar character : text) {
        // 0x20 to 0x7e is printable ASCII, which goes out as key presses. A line break lies below
        // that range and is committed as text like the Chinese.
        if (character.unicode() >= 0x20 && character.unicode() < 0x7f) {
            QTest::keyClick(field, character.toLatin1());
        } else {
            // Chinese comes through the input method, one committed character at a time.
            QInputMethodEvent committed;
            committed.setCommitString(character);
            QApplication::sendEvent(field, &committed);
        }
    }
}

void WindowDriver::screenshot(const QString& name, QWidget* widget) const {
    QTest::qWait(100); // widgets added to a shown layout appear one event-loop turn later
    QString folder = qEnvironmentVariable("PELKO_PNG_DIR");
    if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2((widget ? widget : _window.data())->grab().save(path),
             qPrintable(QStringLiteral("could not write ") + path));
}

QFileDialog* WindowDriver::waitForPicker() const {
    QFileDialog* picker = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // The loop runs to the end, so with several visible pickers the last one listed is
            // taken.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible())
                    picker = dialog;
            }
            return picker != nullptr;
        },
        _timeoutMs);
    return shown ? picker : nullptr;
}

void WindowDriver::choose(QFileDialog* picker, const QString& path) const {
    // fileNameEdit and buttonBox are the names Qt gives these widgets in its own dialog; a native
    // dialog has neither.
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY2(name, "the picker has no name field: is it the native one?");
    // Pasted, as a person does with a whole path: typed key by key, the field's completion
    // list would take the keys and the clicks that follow.
    name->setFocus();
    name->selectAll();
    name->insert(path);
    // The insertion may still have opened the completion list, so it is hidden before the button
    // is clicked.
    if (QCompleter* completer = name->completer(); completer && completer->popup())
        completer->popup()->hide();
    auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // A picker for opening has an Open button and one for saving a Save button, so the second is
    // asked for only when the first is missing.
    QAbstractButton* accept = buttons->button(QDialogButtonBox::Open);
    if (!accept) accept = buttons->button(QDialogButtonBox::Save);
    QVERIFY(accept);
    // The picker enables its button once its folder listing has seen the typed name.
    QVERIFY2(waitFor([&] { return accept->isEnabled(); }),
             qPrintable(QStringLiteral("the picker never accepted \"%1\"").arg(path)));
    click(accept);
}

void WindowDriver::cancel(QFileDialog* picker) const {
    auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    click(buttons->button(QDialogButtonBox::Cancel));
}

QStringList WindowDriver::pickerButtonTexts(QFileDialog* picker) {
    QStringList texts;
    auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* shown : buttons->buttons())
        texts << shown->text();
    return texts;
}

bool WindowDriver::waitForSnack(const QString& message) const {
    return waitFor([&] { return snackOnScreen() == message; });
}

bool WindowDriver::waitForText(const QString& text, QWidget* root) const {
    return waitFor([&] { return visibleTexts(root).contains(text); });
}

OverlayDialog* WindowDriver::waitForDialog(const QString& objectName) const {
    // The wait yields only a bool, so the dialog is looked up once more for the result.
    return waitFor([&] { return dialog(objectName) != nullptr; }) ? dialog(objectName) : nullptr;
}

bool WindowDriver::waitFor(const std::function<bool()>& condition) const {
    // Events are handled between two checks, so widgets can come and go meanwhile. A condition
    // should look them up anew instead of keeping raw pointers.
    return QTest::qWaitFor(condition, _timeoutMs);
}

QString WindowDriver::snackOnScreen() const {
    for (SnackBar* bar : widgetsOf<SnackBar>()) {
        // No visible bar gives an empty string, so waitForSnack with an empty message waits until
        // no text is showing.
        if (bar->isVisible()) return bar->text();
    }
    return {};
}
