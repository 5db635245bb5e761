#pragma once
// The named symbols the interface draws (toolbar glyphs, badges, the symbol
// on a drawn folder) and the one way to make them: each symbol name maps to
// a freedesktop icon of the Adwaita symbolic set, which is looked up in the
// Adwaita theme whatever the desktop's theme is (offscreen and minimal
// sessions have none); a few symbols carry an SVG of their own for when the
// theme lacks the icon. A symbol is drawn as a silhouette in one colour.
//
// systemFont is the font helper of every drawn text: "system font N pt,
// weight W" is the application font's family at a pixel size of N.
//
// Main thread (QIcon and QFont need the GUI application).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

namespace SymbolImage {

// The freedesktop icon name of a symbol; empty for a name the table lacks.
QString themeIconName(const QString& symbol);

// Whether the symbol can be drawn (theme icon or own SVG).
bool exists(const QString& symbol);

// The symbol as an icon in its own colours (the theme's symbolic grey); a
// null icon for an unknown name.
QIcon icon(const QString& symbol);

// The symbol rendered into a transparent image of `pixels`, every covered
// pixel in `tint` (its coverage kept); a null image for an unknown name.
QImage tinted(const QString& symbol, QSize pixels, const QColor& tint);

// Makes the Adwaita theme the one icons are looked up in when the platform
// gives none (or only hicolor); runs once.
void ensureIconTheme();

} // namespace SymbolImage

// The application font's family at `pixelSize`, with `weight`.
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);
