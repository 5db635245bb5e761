/*
 * Gives localization tests a known starting point and the helpers to build on it. SetUp points
 * Localization at a fresh resources folder and drops what earlier tests left behind; a test then
 * writes resources or packs, sets a preference and only after that makes its first lookup, because
 * the table is built once and then kept. TearDown takes the lookup, the language and the resource
 * root away again.
 */
#pragma once
// A clean localization state per test: the application's resources come from
// a scratch folder (an English reference and, when asked, resource
// localizations), the packs folder and the stored choice are empty, and the
// once-built table is forgotten.

#include "app/localization/Localization.h"

#include "core/localization/Localizer.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

class LocalizationFixture : public ::testing::Test {
protected:
    // The total of 4 that the entry counts expect is the length of this list, so a new key changes
    // those numbers.
    static inline const QStringList englishKeys{
        QStringLiteral("Cancel"),
        QStringLiteral("Copy"),
        QStringLiteral("%ld of %ld texts translated"),
        QStringLiteral("The item “%@” couldn’t be moved."),
    };

    void SetUp() override
    {
        resources_ = TestHome::makeScratchFolder(QStringLiteral("resources"));
        // This needs resources_ to be set already, since writeResource builds its path from it.
        writeResource(QStringLiteral("en"), englishReference(englishKeys));
        Localization::setResourceRoot(resources_);
        QDir(Localization::packsFolder()).removeRecursively();
        UserDefaults::standard().remove(QString::fromUtf16(Localization::preferenceKey));
        // The system preference follows the locale, so a fixed one keeps the host's language out
        // of the results.
        qputenv("LC_ALL", "C");
        Localization::resetForTesting();
        Localizer::setLookup(nullptr);
    }

    void TearDown() override
    {
        Localizer::setLookup(nullptr);
        Localizer::setLanguage(nullptr);
        Localization::resetForTesting();
        Localization::setResourceRoot({});
    }

    // Writes each key as its own value, as in "Copy" = "Copy". Nothing is escaped, so a key must
    // not hold a straight quote or a backslash.
    static QByteArray englishReference(const QStringList& keys)
    {
        QByteArray text = "/* English */\n";
        for (const QString& key : keys)
            text += "\"" + key.toUtf8() + "\" = \"" + key.toUtf8() + "\";\n";
        return text;
    }

    void writeResource(const QString& name, const QByteArray& strings)
    {
        write(QDir(resources_).filePath(name + QStringLiteral("/Localizable.strings")), strings);
    }

    // Creates missing parent folders and replaces an existing file. A failed ASSERT_TRUE leaves
    // only this helper, not the test that called it.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A file that cannot be opened and an empty file both give an empty array.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A pack folder outside the packs folder, as a user would pick it.
    static QString makePack(const QString& folderName, const QByteArray& strings, const std::optional<QByteArray>& manifest = {})
    {
        const QString folder = TestHome::makeScratchFolder(QStringLiteral("source")) + u'/' + folderName;
        write(folder + QStringLiteral("/Localizable.strings"), strings);
        if (manifest)
            write(folder + QStringLiteral("/pack.json"), *manifest);
        return folder;
    }

    // A pack placed straight into the packs folder.
    static void installPack(const QString& folderName, const QByteArray& strings, const std::optional<QByteArray>& manifest = {})
    {
        const QString folder = QDir(Localization::packsFolder()).filePath(folderName);
        write(folder + QStringLiteral("/Localizable.strings"), strings);
        if (manifest)
            write(folder + QStringLiteral("/pack.json"), *manifest);
    }

    QString resources_;
};
