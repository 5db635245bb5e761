#include "RuduzovaLayout.h"

QString toString(RuduzovaLayout layout)
{
    switch (layout) {
    case RuduzovaLayout::ruduzova:
        return QStringLiteral("ruduzova");
    case RuduzovaLayout::commander:
        return QStringLiteral("commander");
    case RuduzovaLayout::dos:
        return QStringLiteral("dos");
    }
    return {};
}

std::optional<RuduzovaLayout> ruduzovaLayoutFromString(QStringView rawValue)
{
    for (RuduzovaLayout layout : allRuduzovaLayouts)
        if (toString(layout) == rawValue)
            return layout;
    return std::nullopt;
}
