/*
 * Turns a pack's manifest between JSON text and a plain value. Reading checks the document first,
 * then the two required strings, then the two optional ones, and gives up at the first mismatch,
 * so a partly filled record is not returned. Writing goes through toJsonObject, whose result
 * toJson then prints.
 */
#include "LanguagePackManifest.h"

#include "core/platform/JsonText.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {
// Absent and null read as absent; any other non-string refuses the manifest.
bool readOptional(const QJsonObject& object, const QString& key, std::optional<QString>& into)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}
} // namespace

std::optional<LanguagePackManifest> LanguagePackManifest::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = JsonText::parse(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(u"code"_s);
    const QJsonValue name = object.value(u"name"_s);
    // toString() gives an empty string for a number or a missing key, so the types are checked
    // before converting.
    if (!code.isString() || !name.isString())
        return std::nullopt;
    LanguagePackManifest manifest{code.toString(), name.toString(), std::nullopt, std::nullopt};
    if (!readOptional(object, u"version"_s, manifest.version) || !readOptional(object, u"author"_s, manifest.author))
        return std::nullopt;
    return manifest;
}

QJsonObject LanguagePackManifest::toJsonObject() const
{
    QJsonObject object{{u"code"_s, code}, {u"name"_s, name}};
    // An optional that holds an empty string is still written; just an unset one is left out.
    if (version)
        object.insert(u"version"_s, *version);
    if (author)
        object.insert(u"author"_s, *author);
    return object;
}

QByteArray LanguagePackManifest::toJson() const
{
    // QJsonObject keeps its keys sorted and never escapes "/".
    return JsonText::serialize(QJsonDocument(toJsonObject()), QJsonDocument::Indented);
}
