/*
 * Lays out one ticket as a row of envelope, texts, state tag and delete button, filled in the
 * constructor from the ticket's JSON. Whether the ticket is answered decides the glyphs and
 * colours of envelope and tag together. Clicks take two paths: the delete button's signal calls
 * onDelete, while a mouse release on the row calls _onOpen. The JSON is not kept, so a changed
 * ticket needs a new row.
 */
#include "helpdesk/ui/TicketRow.h"

#include "helpdesk/TicketRows.h"
#include "shell/BuildingBlocks.h"
#include "shell/Icons.h"
#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr quint32 amber = 0xFFFFC107;

struct StateLook {
    QString envelope;
    quint32 envelopeColor;
    QString tagIcon;
    quint32 tagColor;
};

StateLook lookFor(bool answered) {
    if (answered) return {Icons::mailOpen, Theme::accent, Icons::doubleCheck, Theme::accent};
    return {Icons::ticket, amber, Icons::clock, Theme::secondary};
}

QLabel* rowLabel(const QString& text, const QFont& font, const QString& color, const char* name,
                 QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

} // namespace

TicketRow::TicketRow(const Json& ticket, std::function<void()> onOpen, std::function<void()> onDelete,
                     QWidget* parent)
    : QFrame(parent), _onOpen(std::move(onOpen)) {
    const bool answered = ticketAnswered(ticket);
    const StateLook look = lookFor(answered);
    setObjectName(QStringLiteral("ticketRow"));
    setProperty("answered", answered);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame#ticketRow { background: %1; border-radius: 16px; }"
                                 "QFrame#ticketRow:hover { background: %2; }")
                      .arg(Theme::css(Theme::surface), Theme::css(0xFF1A2035)));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(14);
    QLabel* envelope =
        rowLabel(look.envelope, Theme::font(22), Theme::css(look.envelopeColor), "ticketEnvelope", this);
    // Keeps the colour on the widget as a number, since the stylesheet holds it only as text.
    envelope->setProperty("color", QVariant::fromValue(look.envelopeColor));
    row->addWidget(envelope);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(rowLabel(ticketField(ticket, "subject"), Theme::font(15, 700), Theme::css(0xFFFFFFFF),
                              "ticketSubject", this));
    QLabel* subtitle = rowLabel(ticketIdText(ticket) + QStringLiteral(" · ") + ticketField(ticket, "detail"),
                                Theme::font(12), Theme::css(0xFFFFFFFF, 0.6), "ticketSubtitle", this);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    // The stretch of 1 gives the texts the spare width, which keeps the tag and the delete button
    // at the right edge.
    row->addLayout(texts, 1);

    auto* tag = new Tag(ticketField(ticket, "state"), look.tagIcon, look.tagColor, this);
    tag->setProperty("color", QVariant::fromValue(look.tagColor));
    row->addWidget(tag);

    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("deleteTicket"));
    remove->setText(Icons::bin);
    remove->setToolTip(QStringLiteral("删除工单"));
    Theme::setVariant(remove, "flat");
    // The callback moves into the connection and lives as long as it does. It is called without a
    // test for emptiness, so the caller must pass a real function, and likewise for onOpen.
    connect(remove, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] { onDelete(); });
    row->addWidget(remove);
}

void TicketRow::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release, as buttons do. Qt sends the release to where the press began even if the
    // pointer has moved away, so the rect() test lets the user drag off the row to cancel. The
    // delete button handles its own left clicks, so deleting does not also open the ticket.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onOpen();
    QFrame::mouseReleaseEvent(event);
}
