/*
 * Holds fixed demo records: sources() gives the sources, and packs() builds its entries through
 * demoPack(). The two lists are joined by the source id alone.
 */
#include "core/DemoCatalog.h"

namespace DemoCatalog {

QList<Source> sources() {
    return {
        {"nova", "Nova Archive", 0xFF77F7E6},
        {"orbit", "Orbit Studio", 0xFFA78BFA},
        {"lumen", "Lumen Works", 0xFFFFB86B},
    };
}

// Arguments are positional, so the order of the two flags at the end matters: true, false means
// included for members without a free preview.
static Pack demoPack(const char* id, const char* source, const QString& game, const QString& title,
                     const char* size, double price, bool memberIncluded, bool freePreview) {
    Pack p;
    p.id = QString::fromUtf8(id);
    p.source = QString::fromUtf8(source);
    p.game = game;
    p.title = title;
    p.size = QString::fromUtf8(size);
    p.price = price;
    p.memberIncluded = memberIncluded;
    p.freePreview = freePreview;
    return p;
}

// The second argument must be an id from sources(), such as "nova".
QList<Pack> packs() {
    return {
        demoPack("nova-01", "nova", "零点回声", "完整资源档案", "1.8 GB", 39, true, false),
        demoPack("orbit-02", "orbit", "星海航线", "UI 与交互动效包", "740 MB", 29, true, false),
        demoPack("lumen-03", "lumen", "雾港日记", "试听与预览资源", "126 MB", 0, true, true),
        demoPack("lumen-04", "lumen", "雾港日记", "原声与设定集", "2.4 GB", 49, false, false),
    };
}

} // namespace DemoCatalog
