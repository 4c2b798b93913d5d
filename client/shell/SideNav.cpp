#include "shell/SideNav.h"

#include "shell/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

SideNav::SideNav(PelkoAppState& app, QWidget* parent) : QFrame(parent), _app(app)
{
    setObjectName(QStringLiteral("sideNav"));
    setFixedWidth(220);
    setStyleSheet(QStringLiteral("QFrame#sideNav { background: %1; border: 1px solid %2; border-radius: 24px; }")
                      .arg(Theme::css(Theme::sideNav), Theme::css(0xFFFFFFFF, 0.12)));
    auto* column = new QVBoxLayout(this);
    auto* brand = new QLabel(QStringLiteral("QIRO PELKO"), this);
    brand->setFont(Theme::font(18, 900));
    column->addWidget(brand);
    column->addStretch();
}

void SideNav::refresh() {}
