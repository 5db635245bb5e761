/*
 * Splits the format around "%ld" into the spin box's prefix and suffix: "%ld days" gives no prefix
 * and " days". A format without the mark becomes a prefix followed by a space.
 */
#include "FormatStepper.h"

using namespace Qt::StringLiterals;

FormatStepper::FormatStepper(const QString& format, int minimum, int maximum, QWidget* parent) : QSpinBox(parent)
{
    setRange(minimum, maximum);
    setSingleStep(1);
    const qsizetype at = format.indexOf(u"%ld"_s);
    if (at >= 0) {
        setPrefix(format.left(at));
        setSuffix(format.mid(at + 3));
    } else {
        setPrefix(format + u' ');
    }
}
