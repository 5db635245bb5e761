#pragma once
// What the fallback search engine (SpotlightSearchService) can honour of a
// query in the indexed engine's language: plain name terms, matched as
// file-name patterns. Filter tokens (anything holding ":"), exclusions
// ("!word"), alternatives ("a|b") and path tokens ("/x") are set aside and
// named to the user in the page's notice. Pure functions; any thread.

#include <QString>
#include <QStringList>

namespace SpotlightQueryTranslator {

struct Translation {
    QStringList terms;   // searched for in file names, in query order
    QStringList ignored; // tokens the engine cannot honour, in query order

    bool operator==(const Translation&) const = default;
};

// Splits the query at white space (any Unicode white space, line breaks
// included; empty pieces dropped, no limit on their number). A token goes to
// `ignored` when it contains ":" or "|" or begins with "!" or "/"; every other
// token is a term. Double quotes get no special treatment.
Translation translate(const QString& query);

// The file-name pattern of a term: a term holding "*" or "?" as it is, any
// other term with "*" before and after it (it matches anywhere in the name).
QString pattern(const QString& term);

} // namespace SpotlightQueryTranslator
