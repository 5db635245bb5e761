#pragma once
// The English reference (app/localization/translations/en/Localizable.strings)
// as the core text lookup, so that a test reads a text with a count as the
// application shows it: "1 copy was moved to the Trash.", not the key's
// "1 copies …". While an EnglishForms lives; the identity lookup after.

#include "core/localization/Localizer.h"
#include "core/localization/StringsFile.h"

#include <QFile>
#include <QHash>
#include <QString>

#include <gtest/gtest.h>

class EnglishForms {
public:
    EnglishForms()
    {
        QFile file(QStringLiteral(VOREL_SOURCE_DIR "/app/localization/translations/en/Localizable.strings"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no English reference";
        QHash<QString, QString> table;
        for (const auto& [key, value] : StringsFile::entries(StringsFile::decode(file.readAll()).value_or(QString())))
            table.insert(key, value);
        EXPECT_FALSE(table.isEmpty());
        Localizer::setLookup([table](const QString& key) { return table.value(key, key); });
    }
    ~EnglishForms() { Localizer::setLookup(nullptr); }
    EnglishForms(const EnglishForms&) = delete;
    EnglishForms& operator=(const EnglishForms&) = delete;
};
