/*
 * Supplies the fixed colours, the font and the character width that the text screen is drawn with.
 * The colours are made on each call, while the font and the width are computed once and kept.
 */
#include "DosPalette.h"

#include <QFontDatabase>
#include <QFontMetricsF>

using namespace Qt::StringLiterals;

namespace DosPalette {

QColor blue()
{
    return {0, 0, 170};
}

QColor cyan()
{
    return {0, 170, 170};
}

QColor lightGray()
{
    return {170, 170, 170};
}

QColor white()
{
    return {255, 255, 255};
}

QColor brightYellow()
{
    return {255, 255, 85};
}

QColor brightGreen()
{
    return {85, 255, 85};
}

QColor brightMagenta()
{
    return {255, 85, 255};
}

QColor brightCyan()
{
    return {85, 255, 255};
}

QColor black()
{
    return {0, 0, 0};
}

QColor brightRed()
{
    return {255, 85, 85};
}

QColor darkRed()
{
    return {170, 0, 0};
}

const QFont& font()
{
    static const QFont fixed = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(14);
        f.setWeight(QFont::Normal);
        // Asks for a monospaced substitute should the family not be found, as the columns depend
        // on equal advances.
        f.setStyleHint(QFont::Monospace);
        return f;
    }();
    return fixed;
}

qreal cellWidth()
{
    // Measured once, so it does not follow a later change of the system font.
    static const qreal width = QFontMetricsF(font()).horizontalAdvance(u"M"_s);
    return width;
}

} // namespace DosPalette
