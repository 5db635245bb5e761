#pragma once
// One loaded language pack: its manifest, the translations it may use, the
// keys refused because their format specifiers differ from the English text,
// and how many of its keys the application does not know.

#include "LanguagePackManifest.h"

#include <QHash>
#include <QString>
#include <QStringList>

struct LanguagePack {
    LanguagePackManifest manifest;
    QHash<QString, QString> strings;  // English key -> translation (never empty)
    QStringList rejectedForFormat;    // sorted ascending
    qint64 unknownKeys = 0;

    bool operator==(const LanguagePack&) const = default;
};
