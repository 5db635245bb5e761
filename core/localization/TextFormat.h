#pragma once
// printf-style formatting of looked-up texts: %@ (any text), %d %i %ld %lld
// %u %lu %llu (integers), %f and %.Nf (doubles), %% and positional forms
// ("%1$@", "%2$d") that let a translation reorder its arguments.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

namespace TextFormat {

QString format(const QString& format, const QVariantList& arguments);
inline QString format(const QString& fmt, std::initializer_list<QVariant> arguments)
{
    return format(fmt, QVariantList(arguments));
}

} // namespace TextFormat

// Looks up `key` through Localizer::lookup and formats the result. A count
// among the arguments may choose a variant of the text (see PluralForms): by
// the rules of the interface language when the text is translated, else by
// English's.
QString localizedFormat(const QString& key, const QVariantList& arguments);

// Sentences in a row, joined by a blank. A sentence that another follows and
// that does not end with a full stop, "!" or "?" (one that ends in a list of
// names) gets a full stop, so two never run together. Empty ones are left out.
QString joinSentences(const QStringList& sentences);
