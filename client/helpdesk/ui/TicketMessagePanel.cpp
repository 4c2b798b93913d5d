/*
 * Builds one message panel in a single pass through the constructor: the author decides colours
 * and heading, then heading, body, picture and time go into one column from top to bottom. Body
 * and picture are left out when their field is empty, while heading and time are added in every
 * case. The message itself is not kept, so changed content needs a new panel.
 */
#include "helpdesk/ui/TicketMessagePanel.h"

#include "helpdesk/TicketRows.h"
#include "helpdesk/ui/FittedImage.h"
#include "shell/Theme.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

namespace {

struct AuthorLook {
    quint32 panel;
    quint32 heading;
};

constexpr AuthorLook adminLook{0xFF1A2944, Theme::accent};
constexpr AuthorLook userLook{0xFF17142B, Theme::membership};

QLabel* textLabel(const QString& text, const QFont& font, const QString& color, const char* name,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

// The picture in "image_data", or a null image when the text is no Base64 of a readable image.
QImage decodeImage(const QString& base64) {
    // toLatin1() turns characters outside Latin-1 into '?', which is no Base64 character, so such
    // text fails here instead of decoding to wrong bytes. Text that starts with a data-URL prefix
    // fails too, at the colon.
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    // Valid Base64 of something other than an image gives a null image, so one isNull() test in
    // the constructor covers both kinds of failure.
    return QImage::fromData(*decoded);
}

} // namespace

TicketMessagePanel::TicketMessagePanel(const Json& message, const Headings& headings, QWidget* parent)
    : QFrame(parent) {
    const bool fromAdmin = isAdminMessage(message);
    const AuthorLook look = fromAdmin ? adminLook : userLook;
    setObjectName(QStringLiteral("messagePanel"));
    setProperty("author", fromAdmin ? QStringLiteral("admin") : QStringLiteral("user"));
    // The object name in the selector confines the background to this panel: QLabel is itself a
    // QFrame, so a bare QFrame rule would match the labels too.
    setStyleSheet(QStringLiteral("QFrame#messagePanel { background: %1; border-radius: 16px; }")
                      .arg(Theme::css(look.panel)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    column->addWidget(textLabel(fromAdmin ? headings.admin : headings.user, Theme::font(13, 800),
                                Theme::css(look.heading), "messageHeading", this));

    const QString body = ticketField(message, "body");
    if (!body.isEmpty()) {
        QLabel* bodyLabel =
            textLabel(body, Theme::font(14), Theme::css(0xFFFFFFFF, 0.9), "messageBody", this);
        bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(bodyLabel);
    }

    const QString imageData = ticketField(message, "image_data");
    if (!imageData.isEmpty()) {
        const QImage image = decodeImage(imageData);
        if (image.isNull()) {
            column->addWidget(textLabel(QStringLiteral("图片无法读取"), Theme::font(13),
                                        Theme::css(0xFFFFFFFF, 0.54), "messageImageUnreadable", this));
        } else {
            auto* picture = new FittedImage(image, this);
            picture->setObjectName(QStringLiteral("messageImage"));
            column->addWidget(picture);
        }
    }

    column->addWidget(textLabel(messageTimeText(message), Theme::font(11), Theme::css(0xFFFFFFFF, 0.38),
                                "messageTime", this));
}
