/*
 * Scans the text and stops at the first line break.
 */
#include "LineBreak.h"

bool containsLineBreak(QStringView text)
{
    for (QChar c : text)
        if (c == u'\n' || c == u'\r')
            return true;
    return false;
}
