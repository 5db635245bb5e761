/*
 * Sorts the blank-separated tokens of a query into name terms and tokens to set aside, and turns a
 * term into a glob pattern.
 */
#include "SpotlightQueryTranslator.h"

namespace SpotlightQueryTranslator {

Translation translate(const QString& query)
{
    Translation translation;
    // Where the open token began, or -1 between tokens, which makes take() do nothing on repeated
    // blanks.
    qsizetype start = -1;
    auto take = [&](qsizetype end) {
        if (start < 0)
            return;
        const QString token = query.mid(start, end - start);
        start = -1;
        const bool ignored = token.contains(u':') || token.contains(u'|') || token.startsWith(u'!') || token.startsWith(u'/');
        (ignored ? translation.ignored : translation.terms).append(token);
    };
    for (qsizetype i = 0; i < query.size(); ++i) {
        if (query.at(i).isSpace())
            take(i);
        else if (start < 0)
            start = i;
    }
    // Closes a last token that no blank follows.
    take(query.size());
    return translation;
}

QString pattern(const QString& term)
{
    if (term.contains(u'*') || term.contains(u'?'))
        return term;
    return u'*' + term + u'*';
}

} // namespace SpotlightQueryTranslator
