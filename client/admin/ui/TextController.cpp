#include "admin/ui/TextController.h"

#include <QTextBlock>

TextController::TextController(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });
    fitHeight();
}

void TextController::setText(const QString& text) {
    _settingText = true;
    setPlainText(text);
    _settingText = false;
    _accepted = text;
    fitHeight();
}

void TextController::onTextChanged() {
    if (_settingText) return;
    const QString typed = toPlainText();
    if (typed.size() > maxLength && typed.size() > _accepted.size()) {
        // Growth past the limit: keep what fits, as much of the new input as there is room for.
        const QString kept = _accepted.size() >= maxLength ? _accepted : typed.left(maxLength);
        const int cursorAt = qMin(textCursor().position(), int(kept.size()));
        setText(kept);
        QTextCursor cursor = textCursor();
        cursor.setPosition(cursorAt);
        setTextCursor(cursor);
        return;
    }
    _accepted = typed;
    fitHeight();
}

void TextController::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void TextController::fitHeight() {
    // Visual lines, wrapped ones included, between one and four.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    // Beyond four lines the field scrolls; below, a scroll bar would only take room.
    setVerticalScrollBarPolicy(lines > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lines = qBound(1, lines, 4);
    // The frame's margins hold the style sheet's padding.
    const int margins =
        contentsMargins().top() + contentsMargins().bottom() + int(document()->documentMargin() * 2);
    const int height = lines * fontMetrics().lineSpacing() + margins;
    if (height != this->height()) setFixedHeight(height);
}
