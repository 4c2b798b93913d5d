/*
 * Builds the widgets of a queue card once and fills them from a job each time showJob() is called.
 * The card remembers the address of the job it last showed and hands it to the cancel callback
 * when the button is pressed. It does not own that job, so the job must stay alive for as long as
 * the card can be clicked.
 */
#include "downloads/ui/JobCard.h"

#include "downloads/ui/TextStyle.h"
#include "shell/IconButton.h"
#include "shell/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Tenths of a percent, finer than the whole percent in the status line: progress 0.1234 sets the
// bar to 123 while the text reads 12%.
constexpr int barSteps = 1000;
}

JobCard::JobCard(std::function<void(const Job*)> cancel, QWidget* parent)
    : QFrame(parent), _icon(new QLabel(this)), _title(new QLabel(this)), _bar(new QProgressBar(this)),
      _status(new QLabel(this)), _cancel(glyphButton(Icons::remove, QStringLiteral("取消下载"), this)) {
    setObjectName(QStringLiteral("jobCard"));
    // The selector depends on the object name above and keeps the background off the child
    // widgets.
    setStyleSheet(QStringLiteral("QFrame#jobCard { background: %1; border-radius: 18px; }")
                      .arg(Theme::css(Theme::surface)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(16);
    _icon->setFixedWidth(34);
    _icon->setAlignment(Qt::AlignCenter);
    row->addWidget(_icon);

    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    _title->setWordWrap(true);
    setTextStyle(_title, 15, 700, Qt::white);
    _bar->setRange(0, barSteps);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    _status->setObjectName(QStringLiteral("jobStatus"));
    setTextStyle(_status, 11, 400, Theme::color(0xFFFFFFFF, 0.54));
    column->addWidget(_title);
    column->addWidget(_bar);
    column->addWidget(_status);
    row->addLayout(column, 1);

    _cancel->setObjectName(QStringLiteral("cancelJob"));
    // Makes the button reachable with the Tab key as well as by click.
    _cancel->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(_cancel, 0, Qt::AlignVCenter);
    connect(_cancel, &QToolButton::clicked, this, [this, cancel = std::move(cancel)] {
        // Null until the first showJob(), when there is no job to cancel yet.
        if (_shown) cancel(_shown);
    });
}

QString JobCard::statusLine(const Job& job) {
    // std::round takes halves away from zero: 12.5 shows as 13.
    const QString state =
        job.done ? QStringLiteral("已保存")
                 : QString::number(static_cast<long long>(std::round(job.progress * 100))) + QLatin1Char('%');
    // A finished job shows the saved text whatever its progress value says; a running one at 0.5
    // gives the token followed by "50%".
    return job.token + QStringLiteral(" · ") + state;
}

void JobCard::showJob(const Job& job) {
    _icon->setText(job.done ? Icons::check : Icons::download);
    // Set again on every call, because the colour changes when the job finishes.
    setTextStyle(_icon, 26, 700, Theme::color(job.done ? Theme::accent : Theme::secondary));
    const QString title = job.pack.game + QStringLiteral(" · ") + job.pack.title;
    _title->setText(title);
    // Assistive tools read the bar's value against its range; name and describe which job it is.
    _bar->setAccessibleName(QStringLiteral("下载进度"));
    _bar->setAccessibleDescription(title);
    _cancel->setAccessibleDescription(title);
    // Clamped because QProgressBar ignores a value outside its range: 1.2 becomes 1000 and fills
    // the bar instead of leaving it where it was.
    _bar->setValue(static_cast<int>(std::lround(std::clamp(job.progress, 0.0, 1.0) * barSteps)));
    _status->setText(statusLine(job));
    _shown = &job;
    _cancel->setVisible(!job.done);
    // Pressed once: the transfer is stopping, a second press has nothing left to do.
    _cancel->setEnabled(!job.cancelled->load());
}
