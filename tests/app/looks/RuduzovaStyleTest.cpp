/*
 * Checks the fixed facts about the nine looks, how the look in use is found from UserDefaults, and
 * which titles are translated. current() follows the stored value as it changes, while
 * currentStyle() reads it once and then keeps its own value until setCurrentStyle() replaces it.
 * The setting, the look and the language are shared by the whole process, so a test first sets the
 * state it needs.
 */
#include "app/looks/RuduzovaStyle.h"

#include "app/localization/Localization.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RuduzovaStyleTest, TableOfLooks)
{
    // The rows stand in the order of allCases(), because the loop pairs the two by position.
    // Selectable and modern are independent: windows10 is modern but cannot be picked, windows7
    // the other way round.
    const struct {
        RuduzovaStyle style;
        const char* raw;
        StyleFamily family;
        bool selectable;
        bool modern;
        const char* title;
    } rows[] = {
        {RuduzovaStyle::windows95, "windows95", StyleFamily::windows, false, false, "Retro 95"},
        {RuduzovaStyle::windowsXP, "windowsXP", StyleFamily::windows, true, false, "Retro Blue"},
        {RuduzovaStyle::windows7, "windows7", StyleFamily::windows, true, false, "Glass"},
        {RuduzovaStyle::windows10, "windows10", StyleFamily::windows, false, true, "Flat"},
        {RuduzovaStyle::windows11, "windows11", StyleFamily::windows, true, true, "Modern"},
        {RuduzovaStyle::macOS9, "macOS9", StyleFamily::mac, true, false, "Mac OS 9"},
        {RuduzovaStyle::macOSX, "macOSX", StyleFamily::mac, true, false, "Mac OS X"},
        {RuduzovaStyle::macOS, "macOS", StyleFamily::mac, true, true, "macOS"},
        {RuduzovaStyle::finder, "finder", StyleFamily::mac, false, true, "Finder"},
    };
    // Fatal, since at(index++) below would run past the end of a shorter list. It also catches a
    // tenth look added without a row here.
    ASSERT_EQ(RuduzovaStyle::allCases().size(), 9);
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(RuduzovaStyle::allCases().at(index++), row.style);
        EXPECT_EQ(row.style.rawValue(), QLatin1String(row.raw));
        EXPECT_EQ(RuduzovaStyle::fromString(QString::fromLatin1(row.raw)), row.style);
        EXPECT_EQ(row.style.family(), row.family);
        EXPECT_EQ(row.style.isSelectable(), row.selectable);
        EXPECT_EQ(row.style.isModern(), row.modern);
        EXPECT_EQ(row.style.displayName(), QString::fromUtf8(row.title));
    }
    EXPECT_FALSE(RuduzovaStyle::fromString(u"windowsxp"_s));
    EXPECT_FALSE(RuduzovaStyle::fromString(u"macos"_s));

    // The argument picks the family, false for windows and true for mac. The result keeps the
    // table's order and drops windows95 and windows10.
    EXPECT_EQ(RuduzovaStyle::selectable(false),
              (QList<RuduzovaStyle>{RuduzovaStyle::windowsXP, RuduzovaStyle::windows7, RuduzovaStyle::windows11}));
    EXPECT_EQ(RuduzovaStyle::selectable(true),
              (QList<RuduzovaStyle>{RuduzovaStyle::macOS9, RuduzovaStyle::macOSX, RuduzovaStyle::macOS}));
    EXPECT_EQ(toString(StyleFamily::mac), u"mac"_s);
    EXPECT_EQ(styleFamilyFromString(u"windows"_s), StyleFamily::windows);
}

TEST(RuduzovaStyleTest, StoredLookCountsOnlyWhenSelectable)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(RuduzovaStyle::settingsKey);
    defaults.remove(key);
    EXPECT_EQ(RuduzovaStyle::current(), RuduzovaStyle::macOS);
    // Two kinds of bad value end in the same fallback: "windows95", "finder" and "windows10" are
    // real looks that cannot be picked, while "windowsxp" and "windowsXP " match no look because
    // of the case and the trailing space.
    for (const QString& raw : {u"windows95"_s, u"windowsxp"_s, u"windowsXP "_s, u"finder"_s, u"windows10"_s}) {
        defaults.setString(key, raw);
        EXPECT_EQ(RuduzovaStyle::current(), RuduzovaStyle::macOS) << raw.toStdString();
    }
    defaults.setString(key, u"windows7"_s);
    EXPECT_EQ(RuduzovaStyle::current(), RuduzovaStyle::windows7);
    defaults.setString(key, u"windowsXP"_s);
    EXPECT_EQ(RuduzovaStyle::current(), RuduzovaStyle::windowsXP);
    defaults.setBool(key, true);
    EXPECT_EQ(RuduzovaStyle::current(), RuduzovaStyle::macOS) << "a value of another type reads as absent";
    EXPECT_FALSE(defaults.stringValue(key)) << "reading never writes";
}

TEST(RuduzovaStyleTest, CurrentStyleIsMadeOnceFromTheStoredLook)
{
    // Has to be stored before the first currentStyle() call of the process, because that call
    // fixes the look; a call in an earlier test would decide the result here.
    UserDefaults::standard().setString(QString::fromLatin1(RuduzovaStyle::settingsKey), u"windows11"_s);
    EXPECT_EQ(RuduzovaStyle::currentStyle(), RuduzovaStyle::windows11);
    UserDefaults::standard().setString(QString::fromLatin1(RuduzovaStyle::settingsKey), u"macOS9"_s);
    EXPECT_EQ(RuduzovaStyle::currentStyle(), RuduzovaStyle::windows11) << "read once";
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOSX);
    EXPECT_EQ(RuduzovaStyle::currentStyle(), RuduzovaStyle::macOSX);
}

TEST(RuduzovaStyleTest, PCTitlesFollowTheLanguageMacTitlesNever)
{
    // A German pack that translates every title, the mac ones included: only
    // the PC family's pass through the lookup.
    const QStringList keys{u"PC"_s, u"Mac"_s, u"Retro 95"_s, u"Retro Blue"_s, u"Glass"_s, u"Flat"_s, u"Modern"_s,
                           u"Mac OS 9"_s, u"Mac OS X"_s, u"macOS"_s, u"Finder"_s};
    // ASSERT_TRUE needs a function without a return value, and on failure it leaves just this
    // lambda. mkpath() comes first because QFile does not create missing folders.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QString resources = TestHome::makeScratchFolder(u"resources"_s);
    QByteArray english;
    QByteArray german;
    for (const QString& key : keys) {
        // The key Glass gives "Glass" = "Glass"; in English and "Glass" = "DE Glass"; in German,
        // so a DE prefix in a title proves that it went through the lookup.
        english += "\"" + key.toUtf8() + "\" = \"" + key.toUtf8() + "\";\n";
        german += "\"" + key.toUtf8() + "\" = \"DE " + key.toUtf8() + "\";\n";
    }
    write(resources + u"/en/Localizable.strings"_s, english);
    const QString pack = QDir(Localization::packsFolder()).filePath(u"de"_s);
    write(pack + u"/Localizable.strings"_s, german);
    write(pack + u"/pack.json"_s, R"({"code": "de", "name": "Deutsch"})");
    // The files and the root are in place before the reset, and "de" is chosen after it, so that
    // the reset cannot undo the choice.
    Localization::setResourceRoot(resources);
    Localization::resetForTesting();
    Localization::setPreference(u"de"_s);

    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::windows95).displayName(), u"DE Retro 95"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::windowsXP).displayName(), u"DE Retro Blue"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::windows7).displayName(), u"DE Glass"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::windows10).displayName(), u"DE Flat"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::windows11).displayName(), u"DE Modern"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::macOS9).displayName(), u"Mac OS 9"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::macOSX).displayName(), u"Mac OS X"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::macOS).displayName(), u"macOS"_s);
    EXPECT_EQ(RuduzovaStyle(RuduzovaStyle::finder).displayName(), u"Finder"_s);
    EXPECT_EQ(displayName(StyleFamily::windows), u"DE PC"_s);
    EXPECT_EQ(displayName(StyleFamily::mac), u"Mac"_s);
    EXPECT_EQ(allStyleFamilies(), (QList<StyleFamily>{StyleFamily::windows, StyleFamily::mac}));

    // Without this the scratch root and the German choice would carry over into later tests of the
    // same process.
    Localization::resetForTesting();
    Localization::setResourceRoot({});
}
