/*
 * Turns a text into one literal shell word: it's becomes 'it'\''s'.
 */
#include "ShellQuote.h"

using namespace Qt::StringLiterals;

namespace ShellQuote {

QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\'', u"'\\''"_s);
    return u'\'' + escaped + u'\'';
}

} // namespace ShellQuote
