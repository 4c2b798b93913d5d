#include "shell/Theme.h"

#include "shell/FocusRingStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <climits>

namespace Theme {

QColor color(quint32 argb, double opacity) {
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString css(quint32 argb, double opacity) {
    return css(color(argb, opacity));
}

// The weights of the interface typeface's faces, known once apply() has chosen it.
static QList<int> faceWeights;

int drawnWeight(int weight) {
    int nearest = weight;
    int nearestDistance = INT_MAX;
    bool tie = false;
    for (const int face : std::as_const(faceWeights)) {
        const int distance = qAbs(face - weight);
        if (distance < nearestDistance) {
            nearest = face;
            nearestDistance = distance;
            tie = false;
        } else if (distance == nearestDistance && face != nearest) {
            tie = true;
        }
    }
    return tie ? weight : nearest;
}

QFont font(int pixelSize, int weight, double letterSpacing) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(drawnWeight(weight)));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

static QString styleSheet() {
    const QString accentCss = css(accent);
    const QString surfaceCss = css(surface);
    return QStringLiteral(R"(
QWidget { color: white; }
QWidget#appRoot, QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
  background: %2; border: none; border-radius: 14px; padding: 10px 14px; selection-background-color: %3;
}
QPushButton, QToolButton { border-radius: 18px; padding: 9px 18px; font-weight: %9; }
QPushButton[variant="filled"], QToolButton[variant="filled"] { background: %3; color: black; border: none; }
QPushButton[variant="tonal"], QToolButton[variant="tonal"] { background: %4; color: %3; border: none; }
QPushButton[variant="outlined"], QToolButton[variant="outlined"] { background: transparent; color: %3; border: 1px solid %5; }
QPushButton[variant="flat"], QToolButton[variant="flat"] { background: transparent; color: %3; border: none; }
QPushButton:disabled, QToolButton:disabled { color: %6; }
QPushButton[variant="filled"]:disabled, QPushButton[variant="tonal"]:disabled { background: %7; }
QPushButton[variant="outlined"]:disabled { border-color: %7; }
QPushButton:hover[variant="filled"] { background: %8; }
QFrame[panel="true"] { background: %2; border-radius: 20px; }
QToolTip { background: %2; color: white; border: 1px solid %5; }
QScrollBar:vertical { background: transparent; width: 8px; }
QScrollBar::handle:vertical { background: %7; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QCheckBox::indicator { width: 18px; height: 18px; }
QProgressBar { background: %7; border: none; border-radius: 3px; height: 6px; text-align: center; }
QProgressBar::chunk { background: %3; border-radius: 3px; }
)")
        .arg(css(background), surfaceCss, accentCss, css(accent, 0.16), css(accent, 0.5),
             css(0xFFFFFFFF, 0.38), css(0xFFFFFFFF, 0.12), css(accent, 0.85))
        .arg(drawnWeight(600));
}

static QStringList interfaceFamilies(const QString& systemFamily) {
    // The interface is written in Chinese: a Chinese interface typeface first draws Latin and
    // Chinese text in one design with one set of metrics, and spares loading a second face for
    // every size and weight (the window's start-up time is mostly spent loading faces). Only
    // installed families are named, as looking for a missing one costs a search per face
    // (Windows ships the first, Debian's Noto package the second); the system's own family
    // stays last for the symbols they lack.
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const QString& chinese :
         {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC")}) {
        if (installed.contains(chinese)) families.append(chinese);
    }
    families.append(systemFamily);
    return families;
}

void apply(QApplication& app) {
    QPalette palette;
    palette.setColor(QPalette::Window, color(background));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, color(surface));
    palette.setColor(QPalette::AlternateBase, color(sideNav));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, color(surface));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, color(accent));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::ToolTipBase, color(surface));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, color(0xFFFFFFFF, 0.45));
    app.setPalette(palette);
    // The base size is the application font's: a style sheet font-size would override every
    // widget's own font.
    QFont base = QApplication::font();
    base.setPixelSize(14);
    base.setFamilies(interfaceFamilies(base.family()));
    app.setFont(base);
    faceWeights.clear();
    const QString typeface = base.families().constFirst();
    for (const QString& style : QFontDatabase::styles(typeface)) {
        if (QFontDatabase::italic(typeface, style)) continue;
        const int weight = QFontDatabase::weight(typeface, style);
        if (weight > 0 && !faceWeights.contains(weight)) faceWeights.append(weight);
    }
    app.setStyle(new FocusRingStyle());
    app.setStyleSheet(styleSheet());
}

void paintFocusRing(QPainter& painter, const QRectF& ring, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color(focusRing), 2));
    painter.drawRoundedRect(ring, radius, radius);
    painter.restore();
}

void setVariant(QWidget* button, const char* variant) {
    // Enter presses a focused push button as Space does (outside a QDialog it otherwise ignores Enter).
    if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(true);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace Theme
