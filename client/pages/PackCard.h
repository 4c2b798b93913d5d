#pragma once

#include "core/Records.h"

#include <QList>
#include <QRect>
#include <QWidget>
#include <functional>

// One pack card (`_card`): icon tile, source, game and title; the cover; the size and the
// price label; the membership tag and either a download button or the redeem and buy buttons.
// The whole card is one widget drawn by hand, so that a grid of thousands stays light; its
// buttons answer the mouse and the keyboard (Tab moves through them, Enter or Space presses),
// show their tooltips and a focus ring, and are named to assistive tools like real ones.
class PackCard : public QWidget {
    Q_OBJECT

  public:
    enum class Action { Download, Redeem, Purchase };

    struct Actions {
        std::function<void(const Pack&)> download;
        std::function<void()> redeem;
        std::function<void(const Pack&)> purchase;
    };

    // What the card shows: the pack, its source and the user's rights to it.
    struct View {
        Pack pack;
        Source source;
        bool permitted = false;
        bool member = false;
    };

    struct Button {
        Action action;
        QString text; // empty for the download icon button
        QString tooltip;
        const char* variant; // tonal, outlined, filled
        QRect rect;
    };

    PackCard(View view, Actions actions, QWidget* parent = nullptr);

    void setView(View view);
    const View& view() const { return _view; }

    // What the card draws, for the page and for tests.
    QString priceText() const;
    bool priceInAccent() const { return _view.permitted; }
    bool showsMemberTag() const { return !_view.member; }
    const QList<Button>& buttons() const { return _buttons; }
    QRect coverBox() const { return _coverBox; }
    // The button that has the keyboard focus, or -1.
    int focusedButton() const { return hasFocus() ? _focused : -1; }
    // Presses a button as a click or a key would.
    void trigger(int index);
    // Which pack the buttons act on, for assistive tools: the game and the pack's title.
    QString packDescription() const;

    static constexpr int cellHeight = 340;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void arrange();
    int buttonAt(const QPoint& point) const;
    void paintButton(class QPainter& painter, const Button& button, bool hovered, bool focused) const;
    void focusButton(int index);

    View _view;
    Actions _actions;
    QList<Button> _buttons;
    QRect _tagRect;  // empty when no tag
    QRect _metaRect; // "v1.0 · size"
    QRect _priceRect;
    QRect _coverBox;
    int _hovered = -1;
    int _focused = -1; // kept while the card has the focus
};
