#include "WrappingToolTip.h"

#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t breakOpportunity = u'\u200B';

} // namespace

QString wrappingToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString broken;
    broken.reserve(text.size() + text.size() / wrappingToolTipRunLength);
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            run = 0;
        } else if (run >= wrappingToolTipRunLength && !c.isLowSurrogate()) {
            broken += QChar(breakOpportunity);
            run = 0;
        }
        broken += c;
        if (!c.isSpace())
            ++run;
    }
    return u"<p style=\"white-space:pre-wrap\">"_s + broken.toHtmlEscaped() + u"</p>"_s;
}

QString wrappingToolTipText(const QString& toolTip)
{
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText().remove(QChar(breakOpportunity));
}
