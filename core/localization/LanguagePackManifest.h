#pragma once
// The "pack.json" record of a language pack: one JSON object with "code" and
// "name" (strings, required), "version" and "author" (strings, optional; null
// reads as absent); other keys are ignored. Written with sorted keys, without
// "version"/"author" when absent.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

struct LanguagePackManifest {
    QString code;
    QString name;
    std::optional<QString> version;
    std::optional<QString> author;

    bool operator==(const LanguagePackManifest&) const = default;

    // nullopt for anything but a JSON object with string "code" and "name"
    // and, where present and not null, string "version" and "author".
    // A UTF-8 byte-order mark before the object is allowed.
    static std::optional<LanguagePackManifest> fromJson(const QByteArray& json);

    QJsonObject toJsonObject() const;
    // Pretty-printed, keys sorted, "/" not escaped.
    QByteArray toJson() const;
};
