/*
 * Presents a painted card to assistive tools as a group whose children are its buttons. Qt calls
 * the factory for a card's interface, and that interface creates a child for each button when
 * first asked and keeps the ids under which they are registered. Children hold only the card and
 * an index and read the button afresh on each call, so they follow every new layout. Focus changes
 * are reported through these same interfaces.
 */
#include "pages/PackCardAccessible.h"

#include "pages/PackCard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

namespace {

// One painted button of a card. It has no object of its own; the card's interface owns it.
class CardButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    CardButtonAccessible(PackCard* card, int index) : _card(card), _index(index) {}

    // A child can outlast its button: when a card goes from two buttons to one, child 1 stays
    // registered but is invalid until a second button returns. The guarded pointer covers a card
    // that is already destroyed.
    bool isValid() const override { return _card && _index < _card->buttons().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _card ? _card->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(_card); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const PackCard::Button& button = _card->buttons()[_index];
        switch (kind) {
        case QAccessible::Name:
            // The download button shows only an icon, so its tooltip serves as its name.
            return button.text.isEmpty() ? button.tooltip : button.text;
        case QAccessible::Description:
            return _card->packDescription();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = _card->buttons()[_index].rect;
        // Button rectangles are relative to the card, while tools expect screen coordinates.
        return QRect(_card->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = _card->focusedButton() == _index;
        state.invisible = !_card->isVisible();
        return state;
    }

    // Tools find the press action through this; without it the button could be read but not
    // pressed.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& action) override {
        // Takes the same path as a click or a key.
        if (action == pressAction() && isValid()) _card->trigger(_index);
    }

  private:
    QPointer<PackCard> _card;
    int _index;
};

class PackCardAccessible : public QAccessibleWidget {
  public:
    explicit PackCardAccessible(PackCard* card) : QAccessibleWidget(card, QAccessible::Grouping) {}
    ~PackCardAccessible() override {
        // The children were registered by id in child(), so they are released by id along with the
        // card's interface.
        for (QAccessible::Id id : std::as_const(_buttonIds))
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return card()->packDescription();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return int(card()->buttons().size()); }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Fills the list without gaps so that a position in it equals the button's index. If child
        // 1 is asked for first, children 0 and 1 are both made.
        while (_buttonIds.size() <= index) {
            auto* button = new CardButtonAccessible(card(), int(_buttonIds.size()));
            _buttonIds.append(QAccessible::registerAccessibleInterface(button));
        }
        return QAccessible::accessibleInterface(_buttonIds[index]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < _buttonIds.size(); ++i) {
            // A child left over from a longer button list counts as not found.
            if (QAccessible::accessibleInterface(_buttonIds[i]) == child) return i < childCount() ? i : -1;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = card()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            // A point on the card but outside its buttons gives no child.
            if (card()->buttons()[i].rect.contains(local)) return child(i);
        }
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const int focused = card()->focusedButton();
        return focused >= 0 ? child(focused) : nullptr;
    }

  private:
    PackCard* card() const { return static_cast<PackCard*>(widget()); }

    mutable QList<QAccessible::Id> _buttonIds; // made when first asked for
};

QAccessibleInterface* packCardFactory(const QString& className, QObject* object) {
    auto* card = className == QLatin1String("PackCard") ? qobject_cast<PackCard*>(object) : nullptr;
    // A null answer lets Qt try its other factories.
    return card ? new PackCardAccessible(card) : nullptr;
}

} // namespace

void installPackCardAccessibility() {
    // Each card's constructor calls this, but the static initialiser runs once, so the factory is
    // installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(packCardFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announcePackCardFocus(PackCard* card, int index) {
    // With no assistive tool active, no interfaces are built for the event.
    if (!QAccessible::isActive() || index < 0) return;
    QAccessibleInterface* cardInterface = QAccessible::queryAccessibleInterface(card);
    if (!cardInterface) return;
    // The event goes to the button's own interface, which child() creates if needed, so the index
    // must belong to a present button.
    QAccessibleEvent event(cardInterface->child(index), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}
