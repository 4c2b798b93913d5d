/*
 * Walks one PelkoApp window through a fixed chain of steps, each building on the state the one
 * before left: the account comes before the membership, and the membership before the download. A
 * step tests a condition on the visible widgets while the event loop runs, prints a line when it
 * holds and throws StepFailed when its time is up. Lookups answer null or an empty text, and the
 * actions throw at once when their target is not there, so a step has to wait for it first. The
 * first throw leaves run() for main, which turns it into the exit code.
 */
#include "pages/PackCard.h"
#include "platform/Platform.h"
#include "shell/OverlayDialog.h"
#include "shell/PelkoApp.h"
#include "shell/PelkoAppState.h"
#include "shell/QtTranslations.h"
#include "shell/SideNavEntry.h"
#include "shell/SnackBar.h"
#include "shell/Theme.h"
#include "shell/TopBar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <stdexcept>

// A person's first use of the Windows build: registers, redeems the demonstration membership
// code, downloads the encrypted multi-volume demonstration pack into a folder chosen in the
// file picker, has it extracted by the 7z.exe beside the executable, and finds it among the
// downloaded resources. It runs the program's own window, configured like qiro-pelko.exe from
// D:\Wendmoor\data, against the gateway scripts/windows-test starts on loopback. The Windows
// build has no Qt Test, so the window is driven through its widgets: buttons are clicked,
// fields filled, and the painted card buttons and side navigation entries get mouse events.
//
// Usage: windows_journey <membership code> <folder for pictures>. One line a step; the first
// failure ends the journey with exit code 1 and a picture of the window as it was.
namespace {

// Carries the reason for a failure from any depth of the journey to the catch in main. The text
// travels as UTF-8, which toStdString() writes and fromStdString() reads back, so Chinese names
// survive.
class StepFailed : public std::runtime_error {
  public:
    explicit StepFailed(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// card() compares this id; the name below is expected in the library's row and at the start of the
// extracted text file.
const QString packId = QStringLiteral("orbit-02");
const QString packName = QStringLiteral("星海航线 · UI 与交互动效包");

class Journey {
  public:
    Journey(PelkoApp& window, QString pictures) : _window(window), _pictures(std::move(pictures)) {}

    void run(const QString& membershipCode) {
        // Waited for here because clickCard() does not wait: it throws at once when there is no
        // card.
        step("the catalog arrives from the gateway", [&] { return card() != nullptr; });
        picture("01-catalog");
        registers();
        redeems(membershipCode);
        downloads();
    }

    void picture(const QString& name) const {
        // Made on each call, which leaves an existing folder as it is, so the failure picture can
        // be saved even when no other was taken before.
        QDir().mkpath(_pictures);
        _window.grab().save(_pictures + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

  private:
    void registers() {
        click(_window.state().topBar()->accountButton());
        // The lambda answers a pointer, which std::function<bool()> converts, so null counts as
        // not done yet.
        step("the sign-in dialog opens", [&] { return dialog(QStringLiteral("signInDialog")); });
        click(QStringLiteral("注册账号"));
        // The fields are filled right after this, and fill() throws at once for one that is not
        // visible.
        step("it turns into the registration",
             [&] { return hasText(QStringLiteral("注册账号 QIRO PELKO")); });
        fill(QStringLiteral("signInName"), QStringLiteral("wine_user"));
        fill(QStringLiteral("signInPassword"), QStringLiteral("wine-pass-5Rt"));
        fill(QStringLiteral("signInConfirmation"), QStringLiteral("wine-pass-5Rt"));
        picture("02-registration");
        click(QStringLiteral("注册并登录"));
        snack(QStringLiteral("账号创建成功，已自动登录。"));
        step("the top bar shows the account", [&] {
            return _window.state().topBar()->accountButton()->text() == QStringLiteral("wine_user");
        });
    }

    void redeems(const QString& code) {
        clickCard(PackCard::Action::Redeem);
        step("the redemption dialog opens", [&] { return dialog(QStringLiteral("redeemDialog")); });
        fill(QStringLiteral("redeemCode"), code);
        click(QStringLiteral("立即兑换"));
        snack(QStringLiteral("全站会员已开通。"));
        // The card is looked up anew on each check, in case it is replaced meanwhile. The download
        // has to be its only button, so a card that still offers another action beside it does not
        // pass.
        step("the card offers the download", [&] {
            const PackCard* shown = card();
            return shown && shown->buttons().size() == 1 &&
                   shown->buttons()[0].action == PackCard::Action::Download;
        });
        picture("03-member");
    }

    void downloads() {
        const QString chosen = Platform::system()->userProfileDir() + QStringLiteral("/我的资源");
        // The folder the program is expected to make below the chosen one: the pack's name with "
        // · " turned into a hyphen, then a hyphen and the id. "星海航线 · UI 与交互动效包" and "orbit-02"
        // give "星海航线-UI 与交互动效包-orbit-02".
        const QString folder = chosen + QStringLiteral("/星海航线-UI 与交互动效包-orbit-02");
        // Made before the picker opens, so that there is a folder to choose.
        QDir().mkpath(chosen);
        clickCard(PackCard::Action::Download);
        QFileDialog* picker = nullptr;
        // The condition stores the picker as it finds it, so the pointer is set once the step has
        // passed.
        step("the folder picker opens", [&] { return (picker = openPicker()) != nullptr; });
        picture("04-picker");
        choose(picker, chosen);
        snack(QStringLiteral("《星海航线》已加入下载队列。"));
        navigate(QStringLiteral("下载队列"));
        // Download and extraction share this one wait, hence 180 seconds in place of the usual 30.
        snack(QStringLiteral("下载完成并已自动解压到桌面：") + QDir::toNativeSeparators(folder), 180000);
        picture("05-queue");
        navigate(QStringLiteral("已下载资源"));
        step("the library lists the pack where it was extracted", [&] {
            // The path and the name are sought inside the row, so the same texts elsewhere in the
            // window do not satisfy the step.
            auto* row = visible<QWidget>(QStringLiteral("downloadedRow"));
            auto* path = row ? visible<QLabel>(QStringLiteral("exportPath"), row) : nullptr;
            return path && path->text() == QDir::toNativeSeparators(folder) && hasText(packName, row);
        });
        picture("06-library");
        // From here on the files on disk are checked, not what the window says about them.
        QFile readme(folder + QStringLiteral("/说明.txt"));
        if (!readme.open(QIODevice::ReadOnly) || !QString::fromUtf8(readme.readAll()).startsWith(packName))
            throw StepFailed(QStringLiteral("说明.txt was not extracted from the volumes"));
        // 5 * 512 * 1024 is 2,621,440 bytes. QFileInfo::size() gives 0 for a missing file, so that
        // case fails here as well.
        if (QFileInfo(folder + QStringLiteral("/assets/textures.bin")).size() != 5 * 512 * 1024)
            throw StepFailed(QStringLiteral("assets/textures.bin was not extracted whole"));
        report("7z.exe extracted the pack's files");
    }

    // --- looking --------------------------------------------------------------------------

    template <typename T> T* visible(const QString& objectName, QWidget* root = nullptr) const {
        // A null root means the whole window. Hidden widgets with the same name are passed over.
        for (T* widget : (root ? root : &_window)->template findChildren<T*>(objectName))
            if (widget->isVisible()) return widget;
        return nullptr;
    }

    // Widgets drawn by hand have no meta-object of their own.
    template <typename T> QList<T*> widgetsOf() const {
        QList<T*> found;
        // findChildren<T*>() goes by the meta-object, so each widget is tested with dynamic_cast
        // instead. Hidden ones are dropped here, which spares the callers that check.
        for (QWidget* widget : _window.findChildren<QWidget*>())
            if (auto* match = dynamic_cast<T*>(widget); match && match->isVisible()) found << match;
        return found;
    }

    OverlayDialog* dialog(const QString& name) const { return visible<OverlayDialog>(name); }

    PackCard* card() const {
        for (PackCard* shown : widgetsOf<PackCard>())
            if (shown->view().pack.id == packId) return shown;
        return nullptr;
    }

    QStringList texts(QWidget* root = nullptr) const {
        QStringList shown;
        for (QWidget* widget : (root ? root : &_window)->findChildren<QWidget*>()) {
            if (!widget->isVisible()) continue;
            if (auto* label = qobject_cast<QLabel*>(widget)) shown << label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown << button->text();
        }
        return shown;
    }

    // Compares whole texts: a part of a label does not count, and a button's glyph belongs to its
    // text.
    bool hasText(const QString& text, QWidget* root = nullptr) const { return texts(root).contains(text); }

    // Buttons read "<icon glyph> <label>" or just "<label>".
    QAbstractButton* button(const QString& label) const {
        // The second comparison accepts anything that ends in a blank and the label: "queue" would
        // match "open queue" too. A label passed here has to tell the wanted button from the
        // others on screen.
        for (QAbstractButton* shown : _window.findChildren<QAbstractButton*>()) {
            if (shown->isVisible() &&
                (shown->text() == label || shown->text().endsWith(QLatin1Char(' ') + label)))
                return shown;
        }
        return nullptr;
    }

    // widgetsOf() keeps visible bars only, so a hidden bar gives an empty string whatever text it
    // still holds.
    QString snackOnScreen() const {
        const QList<SnackBar*> bars = widgetsOf<SnackBar>();
        return bars.isEmpty() ? QString() : bars.first()->text();
    }

    // A dialog is a top-level window, so it is sought through the application and not with the
    // lookups above.
    QFileDialog* openPicker() const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<QFileDialog*>(top); picker && picker->isVisible()) return picker;
        return nullptr;
    }

    // --- acting ---------------------------------------------------------------------------

    void click(QAbstractButton* target) const {
        // click() does nothing on a disabled button, so without this test the journey would fail
        // only later, at the time-out of the next step.
        if (!target || !target->isEnabled()) throw StepFailed(QStringLiteral("no enabled button to click"));
        target->click();
    }

    void click(const QString& label) const {
        QAbstractButton* target = button(label);
        if (!target)
            throw StepFailed(QStringLiteral("no button \"%1\"; shown: %2").arg(label, texts().join(" | ")));
        click(target);
    }

    // Sends a move, a press and a release straight to the widget. The point is in the widget's own
    // coordinates, and mapToGlobal() adds the matching screen position.
    static void mouseClick(QWidget* target, QPoint at) {
        // The move names no button, and it comes first so that the widget sees the pointer arrive
        // before the press.
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(target, &move);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(target, &press);
        // The left button caused this event but is no longer held, so the list of held buttons is
        // empty, unlike in the press.
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, {});
        QApplication::sendEvent(target, &release);
    }

    void clickCard(PackCard::Action action) const {
        PackCard* shown = card();
        // Without a card the loop runs over an empty list and ends at the throw below.
        for (const PackCard::Button& painted : shown ? shown->buttons() : QList<PackCard::Button>()) {
            if (painted.action == action) return mouseClick(shown, painted.rect.center());
        }
        throw StepFailed(QStringLiteral("the card of %1 shows no such button").arg(packId));
    }

    // Group titles are left out even if one reads the same, because a click on a title opens its
    // group and not a page.
    SideNavEntry* navEntry(const QString& entry) const {
        for (SideNavEntry* shown : widgetsOf<SideNavEntry>())
            if (shown->kind() != SideNavEntry::Kind::Group && shown->text() == entry) return shown;
        return nullptr;
    }

    void navigate(const QString& entry) const {
        // The entry is sought again before each click, so no further group is clicked once it
        // shows; groups already clicked stay as they are.
        if (!navEntry(entry)) {
            // An entry shows once its group's title is clicked.
            for (SideNavEntry* group : widgetsOf<SideNavEntry>())
                if (group->kind() == SideNavEntry::Kind::Group && !navEntry(entry))
                    mouseClick(group, group->rect().center());
        }
        SideNavEntry* target = navEntry(entry);
        if (!target) throw StepFailed(QStringLiteral("no side navigation entry \"%1\"").arg(entry));
        mouseClick(target, target->rect().center());
    }

    void fill(const QString& objectName, const QString& text) const {
        auto* field = visible<QLineEdit>(objectName);
        if (!field) throw StepFailed(QStringLiteral("no field %1").arg(objectName));
        field->setFocus();
        // Replaces the whole content in one go, with no key events.
        field->setText(text);
    }

    // Pastes the path into the picker's name field and presses its accept button once the
    // picker's folder listing has seen it.
    void choose(QFileDialog* picker, const QString& path) const {
        // These are the names Qt gives the widgets of its own dialog, which main asks for by
        // switching the native ones off.
        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!name || !buttons) throw StepFailed(QStringLiteral("the picker is not Qt's own"));
        name->setFocus();
        name->selectAll();
        // With the old content selected, insert() replaces it.
        name->insert(QDir::toNativeSeparators(path));
        // The insertion may have opened the completion list, which is closed before the wait.
        if (QCompleter* completer = name->completer(); completer && completer->popup())
            completer->popup()->hide();
        QAbstractButton* accept = buttons->button(QDialogButtonBox::Open);
        // accept is null when the picker has no Open button; the condition then never holds and
        // the step fails at its time-out, so the click below has a button.
        step("the picker accepts " + QDir::toNativeSeparators(path),
             [&] { return accept && accept->isEnabled(); });
        accept->click();
    }

    // --- waiting --------------------------------------------------------------------------

    void snack(const QString& message, int timeoutMs = 30000) const {
        // The whole message must match. Another message on the bar does not count, but the failure
        // text quotes it if it still shows at the end.
        step(
            "the window says " + message, [&] { return snackOnScreen() == message; }, timeoutMs);
    }

    void step(const QString& what, const std::function<bool()>& done, int timeoutMs = 30000) const {
        const QDeadlineTimer deadline(timeoutMs);
        // The condition is tested before the deadline, so it is tried at least once and a state
        // already reached passes without a pause.
        while (!done()) {
            if (deadline.hasExpired())
                throw StepFailed(what + QStringLiteral(" — not within %1 s; the window says: %2")
                                            .arg(timeoutMs / 1000)
                                            .arg(snackOnScreen()));
            // The window's events for a short while, without spinning when there are none.
            QEventLoop pause;
            // Ends the inner loop after 20 ms, so the condition is tested up to about 50 times a
            // second.
            QTimer::singleShot(20, &pause, &QEventLoop::quit);
            pause.exec();
        }
        report(what);
    }

    // Qt::endl flushes, so the steps already passed are printed even if the process ends abruptly
    // later.
    static void report(const QString& what) { QTextStream(stdout) << "PASS " << what << Qt::endl; }

    // Owned by main, which declares it before the journey, so it is still there for the failure
    // picture.
    PelkoApp& _window;
    const QString _pictures;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QIRO PELKO"));
    // Qt's own picker, whose fields the journey can fill; the program itself uses the native one.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Theme and translations are in place before the window builds its widgets.
    Theme::apply(application);
    installQtTranslations(application);
    const QStringList arguments = QApplication::arguments();
    // The program's own name counts, so a code and a folder make 3. Exit code 2 tells wrong usage
    // from a failed step.
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: windows_journey <membership code> <folder for pictures>" << Qt::endl;
        return 2;
    }
    PelkoApp window;
    window.resize(1280, 820);
    window.show();
    Journey journey(window, arguments[2]);
    try {
        journey.run(arguments[1]);
    } catch (const StepFailed& failure) {
        QTextStream(stdout) << "FAIL " << QString::fromStdString(failure.what()) << Qt::endl;
        // The window was declared outside the try block, so it still stands as the failed step
        // left it.
        journey.picture(QStringLiteral("failed"));
        return 1;
    }
    QTextStream(stdout) << "PASSED the journey" << Qt::endl;
    return 0;
}
