// startup-label-probe: a minimal Qt Widgets program showing one label, for bench_startup.
#include "FrameProbe.h"

#include <QLabel>

int main(int argc, char** argv) {
    FrameProbe application(argc, argv,
                           [](QObject* painted) { return qobject_cast<QLabel*>(painted) != nullptr; });
    QLabel label(QStringLiteral("QIRO PELKO"));
    label.show();
    return application.exec();
}
