#pragma once

#include <QAbstractButton>
#include <functional>

// One row of the side navigation: a plain entry, a group title (with its open/closed
// chevron) or an entry inside a group (indented). Drawn by hand so that it stays cheap; a
// button for the keyboard (Tab, Space or Enter, the arrow keys between rows) and for
// assistive tools, which read its text.
class SideNavEntry : public QAbstractButton {
  public:
    enum class Kind { Plain, Group, InGroup };

    SideNavEntry(Kind kind, const QString& icon, std::function<void()> onChosen, QWidget* parent = nullptr);

    void setText(const QString& text);
    // Selected entries sit on the accent tint; their icon is in the accent colour.
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    // A group's icon is in the accent colour while one of its pages is shown.
    void setIconActive(bool active);
    bool iconActive() const { return _iconActive || _selected; }
    // Only for groups: whether the chevron shows the group open.
    void setOpen(bool open);

    Kind kind() const { return _kind; }
    QSize sizeHint() const override { return {196, 44}; }

    static constexpr int plainIndent = 16;
    static constexpr int groupIndent = 52;

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    Kind _kind;
    QString _icon;
    bool _selected = false;
    bool _iconActive = false;
    bool _open = false;
    bool _hovered = false;
};
