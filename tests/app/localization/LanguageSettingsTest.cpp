/*
 * Exercises LanguageSettings without widgets: adding, removing and exporting packs, storing the
 * chosen language and relaunching. A test scripts the presenter's next answer, calls the settings,
 * then compares the message, the entry list, the stored preference and the files on disk. Packs
 * written straight to disk are not known to the settings until refresh() runs, whereas addPack()
 * and removePack() update the list themselves. The relaunch flag belongs to the whole process, so
 * it outlives a single test; the last test runs the real shell command.
 */
#include "FakeLanguagePresenter.h"
#include "LocalizationFixture.h"
#include "QtPrinters.h"

#include "app/localization/LanguageSettings.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// Three entries with different fates: a plain text, one whose arguments are reordered with
// positions (%2$ld before %1$ld) and is still accepted, and one that uses %ld where the English
// has %@ and is skipped. A pack made from this therefore counts 2 translated and 1 skipped.
const QByteArray japaneseStrings = R"("Cancel" = "キャンセル";
"%ld of %ld texts translated" = "%2$ld 件中 %1$ld 件を翻訳済み";
"The item “%@” couldn’t be moved." = "項目 %ld を移動できませんでした。";
)";

// Lists files and folders, hidden ones included, as sorted paths relative to the folder with a
// leading slash. Sorting makes two listings comparable, since QDirIterator promises no order.
// Names alone are compared, so changed contents need a separate check.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size());
    files.sort();
    return files;
}

// Follows the freedesktop.org trash layout, where trashed items keep their contents under
// Trash/files in the user's data folder.
QString trashedItem(const QString& name)
{
    return qEnvironmentVariable("XDG_DATA_HOME") + u"/Trash/files/"_s + name;
}

class LanguageSettingsTest : public LocalizationFixture {
protected:
    void SetUp() override
    {
        LocalizationFixture::SetUp();
        settings_ = std::make_unique<LanguageSettings>();
        presenter_ = std::make_shared<FakeLanguagePresenter>();
        settings_->setPresenter(presenter_);
    }

    // Only builds the path and does not check that it exists. An empty file name yields the pack
    // folder itself.
    QString installed(const QString& folder, const QString& file) const
    {
        return QDir(Localization::packsFolder()).filePath(folder + u'/' + file);
    }

    std::unique_ptr<LanguageSettings> settings_;
    std::shared_ptr<FakeLanguagePresenter> presenter_;
};


TEST_F(LanguageSettingsTest, AddsAPackFolderAsACopyNamedByItsCanonicalCode)
{
    // The code is written as "JA" to separate two rules: the installed folder uses the canonical
    // "ja", while the manifest keeps the code as given.
    const QString source = makePack(u"anything"_s, japaneseStrings, R"({"code": "JA", "name": "日本語", "version": "1.0", "extra": 1})");
    presenter_->chosenItem = source;
    settings_->addPack();

    ASSERT_EQ(presenter_->panels.size(), 1);
    EXPECT_TRUE(presenter_->panels[0].canChooseFiles);
    EXPECT_TRUE(presenter_->panels[0].canChooseFolders);
    EXPECT_EQ(presenter_->panels[0].prompt, u"Add"_s);
    EXPECT_EQ(readAll(installed(u"ja"_s, u"Localizable.strings"_s)), japaneseStrings);
    const auto manifest = LanguagePackManifest::fromJson(readAll(installed(u"ja"_s, u"pack.json"_s)));
    EXPECT_EQ(manifest, (LanguagePackManifest{u"JA"_s, u"日本語"_s, u"1.0"_s, std::nullopt}));
    // The unknown key is gone, so the manifest is written anew from its parsed fields, unlike the
    // strings file, which is copied byte for byte.
    EXPECT_FALSE(readAll(installed(u"ja"_s, u"pack.json"_s)).contains("extra"));

    ASSERT_TRUE(settings_->message().has_value());
    EXPECT_EQ(settings_->message()->text,
              u"Language pack “日本語” added. Pick it in the list above. 1 texts were skipped because their placeholders differ from the English text."_s);
    EXPECT_FALSE(settings_->message()->isError);
    ASSERT_EQ(settings_->packEntries().size(), 1);
    EXPECT_EQ(settings_->packEntries()[0].code, u"JA"_s);
    EXPECT_EQ(settings_->packEntries()[0].translated, 2);
    EXPECT_EQ(settings_->preference(), u"system"_s); // the new pack is not chosen
}

TEST_F(LanguageSettingsTest, AddsALoneStringsFileUsingTheManifestBesideIt)
{
    const QString source = makePack(u"downloads"_s, japaneseStrings, R"({"code": "zh_hant", "name": "x"})");
    // The file name alone would give the usable code "ja", so an error naming "zh_hant" proves
    // that the manifest was consulted first.
    QFile::rename(source + u"/Localizable.strings"_s, source + u"/ja.strings"_s);
    settings_->addPack(source + u"/ja.strings"_s);
    // The manifest beside the file decides, and its code is refused.
    EXPECT_EQ(settings_->message(), (LanguageSettings::Message{
        u"“zh_hant” is not a usable language code. Use a code such as ja, fr or zh-Hant (English is built in)."_s, true}));

    // With a hyphen the code is accepted, and its canonical form "zh-Hant" names the folder.
    write(source + u"/pack.json"_s, R"({"code": "zh-hant", "name": "繁體中文"})");
    settings_->addPack(source + u"/ja.strings"_s);
    EXPECT_FALSE(settings_->message()->isError);
    EXPECT_EQ(readAll(installed(u"zh-Hant"_s, u"Localizable.strings"_s)), japaneseStrings);

    // Without a manifest the file name (or the folder of a Localizable.strings) is the code.
    const QString lone = TestHome::makeScratchFolder(u"lone"_s);
    // The upper-case extension checks that ".strings" is matched without regard to case.
    write(lone + u"/fr.STRINGS"_s, R"("Cancel" = "Annuler";)");
    write(lone + u"/it.lproj/Localizable.strings"_s, R"("Cancel" = "Annulla";)");
    settings_->addPack(lone + u"/fr.STRINGS"_s);
    settings_->addPack(lone + u"/it.lproj/Localizable.strings"_s);
    // Neither source had a manifest, yet each installed pack gets one. Its name falls back to the
    // code, as the "it" in the message shows.
    EXPECT_TRUE(QFileInfo::exists(installed(u"fr"_s, u"pack.json"_s)));
    EXPECT_TRUE(QFileInfo::exists(installed(u"it"_s, u"pack.json"_s)));
    EXPECT_EQ(settings_->message()->text, u"Language pack “it” added. Pick it in the list above."_s);
}

TEST_F(LanguageSettingsTest, RefusedPacksShowTheirTextAndChangeNothing)
{
    // An installed "de" pack gives the refused "de" packs below something to damage if anything
    // were written before validation finished.
    installPack(u"de"_s, R"("Cancel" = "Abbrechen";)", R"({"code": "de", "name": "Deutsch"})");
    settings_->refresh();
    const QStringList before = filesBelow(Localization::packsFolder());
    const QList<Localization::Entry> entriesBefore = settings_->entries();

    const QString scratch = TestHome::makeScratchFolder(u"bad"_s);
    write(scratch + u"/notes.txt"_s, "hello");
    // One byte more than two million, just enough to trigger the size error.
    write(scratch + u"/big/Localizable.strings"_s, QByteArray(2'000'001, ' '));
    struct Case {
        QString path;
        QString text;
    };
    // The scratch folder itself is refused although its "big" subfolder holds a
    // Localizable.strings, so the search does not descend. A .strings path that does not exist
    // gets the same text as a malformed file.
    const Case cases[] = {
        {makePack(u"de"_s, R"("Cancel" = "Abbrechen)"),
         u"The strings file could not be read. Check the quotes and semicolons."_s},
        {makePack(u"de"_s, R"("Cancel" = "Abbrechen";)", "{"), u"pack.json could not be read."_s},
        {scratch + u"/notes.txt"_s, u"The folder has no Localizable.strings (or the file is not a .strings file)."_s},
        {scratch, u"The folder has no Localizable.strings (or the file is not a .strings file)."_s},
        {scratch + u"/big"_s, u"The strings file is too large (limit 2 MB)."_s},
        {scratch + u"/gone.strings"_s, u"The strings file could not be read. Check the quotes and semicolons."_s},
        {makePack(u"en.lproj"_s, R"("Cancel" = "Cancel";)"),
         u"“en” is not a usable language code. Use a code such as ja, fr or zh-Hant (English is built in)."_s},
    };
    for (const Case& c : cases) {
        // Adds the path to failure output, so a failing case can be told from the others in the
        // loop.
        SCOPED_TRACE(c.path.toStdString());
        settings_->addPack(c.path);
        EXPECT_EQ(settings_->message(), (LanguageSettings::Message{c.text, true}));
        EXPECT_EQ(filesBelow(Localization::packsFolder()), before);
        // The listing compares names only; this catches contents overwritten in place.
        EXPECT_EQ(readAll(installed(u"de"_s, u"Localizable.strings"_s)), R"("Cancel" = "Abbrechen";)");
        EXPECT_EQ(settings_->entries(), entriesBefore);
    }
}

TEST_F(LanguageSettingsTest, ErrorTexts)
{
    using Kind = LanguagePackError::Kind;
    // This kind is not reached by the refused packs above, so its text is checked directly.
    EXPECT_EQ(LanguageSettings::errorText(LanguagePackError::of(Kind::NotAFolder)), u"Choose a folder or a .strings file."_s);
    EXPECT_EQ(LanguageSettings::errorText(LanguagePackError::of(Kind::InvalidManifest)), u"pack.json could not be read."_s);
    EXPECT_EQ(LanguageSettings::errorText(LanguagePackError::invalidCode(u"Japanese"_s)),
              u"“Japanese” is not a usable language code. Use a code such as ja, fr or zh-Hant (English is built in)."_s);
}

TEST_F(LanguageSettingsTest, AddingAgainReplacesThePackInPlace)
{
    installPack(u"ja"_s, R"("Cancel" = "古い";)", R"({"code": "ja", "name": "古い"})");
    write(installed(u"ja"_s, u"notes.txt"_s), "kept");
    // This source has no manifest, so the old name is replaced by the code "ja" rather than
    // carried over.
    settings_->addPack(makePack(u"ja.lproj"_s, japaneseStrings));
    EXPECT_EQ(readAll(installed(u"ja"_s, u"Localizable.strings"_s)), japaneseStrings);
    EXPECT_EQ(LanguagePackManifest::fromJson(readAll(installed(u"ja"_s, u"pack.json"_s)))->name, u"ja"_s);
    // A file that is not part of the pack format survives, so replacing must write into the
    // existing folder instead of swapping it out.
    EXPECT_EQ(readAll(installed(u"ja"_s, u"notes.txt"_s)), "kept");
    EXPECT_EQ(settings_->packEntries().size(), 1);
}

TEST_F(LanguageSettingsTest, RemovesAPackToTheTrashAfterConfirmation)
{
    installPack(u"de"_s, R"("Cancel" = "Abbrechen";)", R"({"code": "de", "name": "Deutsch"})");
    installPack(u"ja"_s, R"("Cancel" = "キャンセル";)", R"({"code": "ja", "name": "日本語"})");
    ASSERT_EQ(Localization::currentCode(), u"en"_s);
    settings_->choose(u"de"_s);
    settings_->refresh();
    // Both entries are copied up front because the list changes with each removal. German comes
    // first in it.
    const Localization::Entry german = settings_->packEntries()[0];
    const Localization::Entry japanese = settings_->packEntries()[1];

    // The answer is an index into the alert's buttons: 1 is Cancel here, so the pack must stay.
    presenter_->pressedButton = 1;
    settings_->removePack(german);
    // The fake presenter joins the message and the informative text with a newline.
    EXPECT_EQ(presenter_->alerts, QStringList{u"Remove the “Deutsch” language pack?\nThe pack is moved to the Trash. Its texts fall back to English."_s});
    EXPECT_EQ(presenter_->alertButtons, (QStringList{u"Remove"_s, u"Cancel"_s}));
    EXPECT_TRUE(QFileInfo::exists(installed(u"de"_s, u"pack.json"_s)));

    presenter_->pressedButton = 0;
    settings_->removePack(japanese);
    EXPECT_FALSE(QFileInfo::exists(installed(u"ja"_s, QString())));
    EXPECT_TRUE(QFileInfo::exists(trashedItem(u"ja/Localizable.strings"_s)));
    EXPECT_EQ(settings_->preference(), u"de"_s); // another pack than the chosen one

    // Button 0 is still scripted, so this is confirmed too. Removing the chosen pack resets the
    // preference to "system", both in the settings and in the stored value.
    settings_->removePack(german);
    EXPECT_EQ(settings_->preference(), u"system"_s);
    EXPECT_EQ(Localization::preference(), u"system"_s);
    EXPECT_TRUE(settings_->packEntries().isEmpty());
    EXPECT_FALSE(settings_->message().has_value());
}

TEST_F(LanguageSettingsTest, PackPlacedByHandUnderAnotherNameCannotBeRemoved)
{
    // The folder is called "Deutsch" while the manifest's code is "de". Such a pack is listed, but
    // removal is refused with an error and the files stay. The scripted answer is 0, so a Cancel
    // is not what stops it.
    installPack(u"Deutsch"_s, R"("Cancel" = "Abbrechen";)", R"({"code": "de", "name": "Deutsch"})");
    settings_->refresh();
    ASSERT_EQ(settings_->packEntries().size(), 1);
    settings_->removePack(settings_->packEntries()[0]);
    ASSERT_TRUE(settings_->message().has_value());
    EXPECT_TRUE(settings_->message()->isError);
    EXPECT_FALSE(settings_->message()->text.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(installed(u"Deutsch"_s, u"pack.json"_s)));
}

TEST_F(LanguageSettingsTest, ExportsATemplateThatInstallsAsIs)
{
    const QString target = TestHome::makeScratchFolder(u"export"_s);
    presenter_->chosenItem = target;
    settings_->exportTemplate();
    // The second export into the same folder must not overwrite the first, so it gets the suffix "
    // 2".
    settings_->exportTemplate();

    ASSERT_EQ(presenter_->panels.size(), 2);
    EXPECT_FALSE(presenter_->panels[0].canChooseFiles);
    EXPECT_TRUE(presenter_->panels[0].canCreateFolders);
    const QString first = target + u"/Vorel Ruduzova Language Pack"_s;
    const QString second = target + u"/Vorel Ruduzova Language Pack 2"_s;
    EXPECT_EQ(presenter_->revealed, (QStringList{first + u"/Localizable.strings"_s, second + u"/Localizable.strings"_s}));
    EXPECT_EQ(settings_->message(), (LanguageSettings::Message{
        u"Template saved. Translate it, set the language code in pack.json, then use Add Language Pack…"_s, false}));

    const QByteArray readme = readAll(first + u"/README.txt"_s);
    // Pins the exact text length: nine newlines and none at the end make ten lines. Any edit to
    // the README text that changes its size has to change this number as well.
    EXPECT_EQ(readme.size(), 672);
    EXPECT_FALSE(readme.endsWith('\n'));
    EXPECT_EQ(readme.count('\n'), 9);
    // The last field is an empty string, not an absent value like the nullopt in the first test.
    const LanguagePackManifest templateManifest{u"xx"_s, u"Language name in its own language"_s, u"1.0"_s, QString()};
    EXPECT_EQ(readAll(first + u"/pack.json"_s), templateManifest.toJson());
    const QString strings = QString::fromUtf8(readAll(first + u"/Localizable.strings"_s));
    EXPECT_TRUE(strings.startsWith(u"/* Vorel Ruduzova language pack. Translate the text on the right of each = sign."_s));
    // Parsing drops the leading comment, so what remains must equal the English texts exactly.
    EXPECT_EQ(StringsFile::entries(strings), Localization::englishEntries());

    // No chosen item acts as a cancelled panel, and nothing may be written.
    presenter_->chosenItem.reset();
    settings_->exportTemplate();
    // Two exports, each one folder plus three files, make 2 × 4 = 8 entries. A third export would
    // raise this to 12.
    EXPECT_EQ(filesBelow(target).size(), 8);

    settings_->addPack(first);
    const QList<Localization::Entry> packs = settings_->packEntries();
    ASSERT_EQ(packs.size(), 1);
    EXPECT_EQ(packs[0].code, u"xx"_s);
    EXPECT_EQ(packs[0].name, u"Language name in its own language"_s);
    // The template's texts are still the English ones, and texts equal to the English do not count
    // as translated.
    EXPECT_EQ(packs[0].summary(), u"0 of 4 texts translated  ·  v1.0"_s);
}

TEST_F(LanguageSettingsTest, ExportThatCannotWriteReportsIt)
{
    // A file where the chosen folder should be: nothing can be made below it.
    const QString file = TestHome::makeScratchFolder(u"export"_s) + u"/not a folder"_s;
    write(file, "x");
    presenter_->chosenItem = file;
    settings_->exportTemplate();
    ASSERT_TRUE(settings_->message().has_value());
    EXPECT_TRUE(settings_->message()->isError);
    // Only the presence of a text is checked, not its wording.
    EXPECT_FALSE(settings_->message()->text.isEmpty());
    EXPECT_TRUE(presenter_->revealed.isEmpty());
}

TEST_F(LanguageSettingsTest, UniqueFolderNames)
{
    const QString folder = TestHome::makeScratchFolder(u"unique"_s);
    EXPECT_EQ(LanguageSettings::uniqueFolder(u"Pack"_s, folder), folder + u"/Pack"_s);
    // Any existing item blocks a name, whether file or folder. With "Pack" and "Pack 2" taken, the
    // numbering that starts at 2 reaches "Pack 3".
    write(folder + u"/Pack"_s, "a file takes the name too");
    QDir().mkpath(folder + u"/Pack 2"_s);
    EXPECT_EQ(LanguageSettings::uniqueFolder(u"Pack"_s, folder), folder + u"/Pack 3"_s);
}

TEST_F(LanguageSettingsTest, OpensThePacksFolderCreatingIt)
{
    settings_->openPacksFolder();
    // The folder does not exist until it is opened for the first time.
    EXPECT_TRUE(QFileInfo(Localization::packsFolder()).isDir());
    EXPECT_EQ(presenter_->opened, QStringList{Localization::packsFolder()});
}

TEST_F(LanguageSettingsTest, ChoosingStoresAtOnceAndAsksForARestartOnlyForAnotherLanguage)
{
    installPack(u"de"_s, R"("Cancel" = "Abbrechen";)", R"({"code": "de", "name": "Deutsch"})");
    settings_->refresh();
    EXPECT_EQ(Localization::currentCode(), u"en"_s);
    EXPECT_FALSE(settings_->needsRestart());
    EXPECT_EQ(settings_->systemLanguageName(), u"English"_s);

    settings_->choose(u"de"_s);
    EXPECT_EQ(Localization::preference(), u"de"_s);
    EXPECT_TRUE(settings_->needsRestart());
    settings_->choose(u"system"_s);
    EXPECT_FALSE(settings_->needsRestart());
    // English is stored as an explicit choice here, but it equals the running language, so no
    // restart is needed.
    settings_->choose(u"en"_s);
    EXPECT_FALSE(settings_->needsRestart());

    // The system language is looked up again on each call, so the changed locale shows at once.
    // The name comes from the installed German pack, while the running language stays English.
    qputenv("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(settings_->systemLanguageName(), u"Deutsch"_s);
}

TEST_F(LanguageSettingsTest, RestartRelaunchesThroughAShellWithThePathAsAnArgument)
{
    QStringList started;
    // Records the program and its arguments in one flat list instead of starting anything, and
    // reports success.
    const ProcessStarter record = [&started](const QString& program, const QStringList& arguments) {
        started << program << arguments;
        return true;
    };
    if (!relaunchRequested()) { // the flag is never cleared once set in this process
        // Without a relaunch request, quitting must start nothing.
        relaunchAfterQuit(record);
        EXPECT_TRUE(started.isEmpty());
    }

    settings_->restartNow();
    EXPECT_TRUE(relaunchRequested());
    EXPECT_EQ(presenter_->quitRequests, 1);
    // The shell takes the first argument after the -c text as $0, so the path travels as data and
    // is never parsed as shell code. The quotes around $0 keep a path with spaces in one piece.
    relaunchAfterQuit(record);
    EXPECT_EQ(started, (QStringList{u"/bin/sh"_s, u"-c"_s, u"sleep 1; exec \"$0\""_s, QCoreApplication::applicationFilePath()}));
}

TEST(RelaunchCommand, RunsTheApplicationPathAsGivenEvenWithShellCharacters)
{
    // The command must start exactly the named program, whatever its path holds.
    const QString folder = TestHome::makeScratchFolder(u"odd $(touch x); name"_s);
    const QString marker = folder + u"/ran"_s;
    // Backticks, quotes, a dollar sign and spaces would each change the command if the path were
    // pasted into the shell text.
    const QString program = folder + u"/app `x` \"q\" $HOME"_s;
    {
        // The inner block closes the file before it is run: this flushes the script, and Linux
        // refuses to execute a file that is still open for writing.
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho ok > \"$(dirname \"$0\")/ran\"\n");
    }
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto [shell, arguments] = relaunchCommand(program);
    QProcess process;
    process.start(shell, arguments);
    // The limit is in milliseconds and leaves ample room for the one-second sleep in the command.
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The script writes "ran" next to its own $0, so finding it in this folder shows that exactly
    // this path was executed.
    EXPECT_EQ(ran.readAll(), "ok\n");
    EXPECT_FALSE(QFileInfo::exists(folder + u"/x"_s));
}

} // namespace
