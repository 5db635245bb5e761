/*
 * Holds the language list, the stored choice and the status line, and does the file work for
 * adding, removing and exporting packs. Adding runs readPack(), which checks the choice without
 * writing, then installPack(), which copies it into the packs folder, and then re-reads the list
 * from disk. State changes go through three private setters that signal only real differences.
 * Questions to the user and the quit itself go through the presenter. The relaunch functions at
 * the end share one flag, which has to be set before the application finishes quitting.
 */
#include "LanguageSettings.h"

#include "DialogLanguagePresenter.h"

#include "core/filemodel/FileMetadata.h"
#include "core/localization/LanguagePackLoader.h"
#include "core/localization/LanguageResolver.h"
#include "core/localization/StringsFile.h"
#include "core/localization/TextFormat.h"
#include "core/platform/JsonStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Set by requestRelaunch() and read by relaunchAfterQuit(). It is a plain bool without a lock, so
// both belong on the main thread.
bool relaunchFlag = false;

QString storedPreference()
{
    return Localization::preference();
}

// Call it directly after the failed operation, since later library calls may change errno. EIO
// stands in when the failure left errno at 0, so the error does not carry a code that means
// success.
PlatformError lastError(const QString& path)
{
    return PlatformError::posix(errno != 0 ? errno : EIO, path);
}

std::expected<void, PlatformError> makeFolder(const QString& path)
{
    // Successful calls need not reset errno. Without this line a failure that sets nothing would
    // be reported with the code of some older one.
    errno = 0;
    if (!QDir().mkpath(path))
        return std::unexpected(lastError(path));
    return {};
}

// Takes the language code from where the file lies, for the loader to fall back on. The standard
// file name says nothing about the language, so its folder is used instead:
// fr.lproj/Localizable.strings gives "fr", while ja.strings gives "ja".
QString fallbackCodeForStringsFile(const QFileInfo& file)
{
    if (file.fileName() == QString::fromUtf16(LanguagePackLoader::stringsFileName))
        return QFileInfo(file.absolutePath()).completeBaseName();
    return file.completeBaseName();
}

} // namespace

const QString LanguageSettings::templateFolderName = u"Vorel Ruduzova Language Pack"_s;

// Placed in the exported strings file by StringsFile::render(). The placeholders are literal text
// for the translator, so this string must not pass through TextFormat.
const QString LanguageSettings::templateHeader =
    u"Vorel Ruduzova language pack. Translate the text on the right of each = sign. Keep placeholders such as %@, "
    "%ld and %1$@ exactly (you may reorder them with %1$@, %2$ld). Texts you leave in English stay English."_s;

// The empty QString becomes the blank line once the parts are joined. The menu path and the button
// name repeat interface texts and have to change along with them.
const QString LanguageSettings::templateReadme = QStringList{
    u"Vorel Ruduzova language pack"_s,
    u"============================"_s,
    u"1. Translate the values in Localizable.strings (the text after the = sign)."_s,
    u"2. Edit pack.json: \"code\" is the language code (ja, fr, de, zh-Hant, pt-BR …), \"name\" is the"_s,
    u"   language's own name as it should appear in the list (日本語, Français …)."_s,
    u"3. In Vorel Ruduzova, open Settings > General > Language > Add Language Pack… and choose this folder."_s,
    u"4. Pick the language in the list and restart the app."_s,
    QString(),
    u"Rules: keep placeholders (%@, %ld, %d) exactly as in the English text. A text whose placeholders do not"_s,
    u"match is skipped. Texts you do not translate stay in English. Full guide: DOCS/LANGUAGE_PACKS.md."_s,
}.join(u'\n');

// Fills the list and the choice directly instead of through the setters, so construction emits no
// signals.
LanguageSettings::LanguageSettings(QObject* parent)
    : QObject(parent)
    , entries_(Localization::entries())
    , preference_(storedPreference())
    , presenter_(std::make_shared<DialogLanguagePresenter>())
{
}

// Created on the first call and owned by qApp. The application object has to exist before that
// call, and the reference is good only while that object lives.
LanguageSettings& LanguageSettings::shared()
{
    static LanguageSettings* instance = new LanguageSettings(qApp);
    return *instance;
}

void LanguageSettings::setPresenter(std::shared_ptr<LanguagePresenter> presenter)
{
    presenter_ = std::move(presenter);
}

// Both setters compare first, so a refresh that finds nothing new emits nothing.
void LanguageSettings::refresh()
{
    setEntries(Localization::entries());
    setPreferenceValue(storedPreference());
}

// The choice is stored before the signal goes out, so a slot sees the new value both here and in
// the user defaults. The translation table of this run is not touched.
void LanguageSettings::choose(const QString& preference)
{
    Localization::setPreference(preference);
    setPreferenceValue(preference);
    setMessage(std::nullopt);
}

// Compares resolved codes instead of the raw choice. If the system language resolves to "ja" and
// the application already runs in "ja", switching from "system" to "ja" needs no restart.
bool LanguageSettings::needsRestart() const
{
    return Localization::resolvedLanguage(preference_) != Localization::currentCode();
}

void LanguageSettings::restartNow()
{
    // The flag comes first because relaunchAfterQuit() returns at once when it is not set.
    requestRelaunch();
    presenter_->quitApplication();
}

void LanguageSettings::addPack()
{
    LanguagePresenter::OpenPanel panel;
    panel.message = localized(u"Choose a language pack folder (with Localizable.strings), or a .strings file named like ja.strings."_s);
    panel.prompt = localized(u"Add"_s);
    panel.canChooseFiles = true;
    panel.canChooseFolders = true;
    // No value means nothing was chosen; the list and the last status line then stay as they are.
    if (const std::optional<QString> chosen = presenter_->chooseItem(panel))
        addPack(*chosen);
}

// Checks a choice without writing anything. A folder goes to the loader whole; a single file is
// loaded with the manifest path beside it and a code derived from its name or folder. The returned
// stringsFile is what installPack() copies, so it has to stay readable until then.
std::expected<LanguageSettings::ReadPack, LanguagePackError> LanguageSettings::readPack(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        std::expected<LanguagePack, LanguagePackError> pack = LanguagePackLoader::load(path, Localization::englishKeys());
        if (!pack)
            return std::unexpected(pack.error());
        return ReadPack{std::move(*pack), QDir(path).filePath(QString::fromUtf16(LanguagePackLoader::stringsFileName))};
    }
    // The suffix is compared in lower case, so JA.STRINGS is accepted. A path that does not exist
    // also gets this far, because isDir() is false for it.
    if (info.suffix().toLower() != u"strings"_s)
        return std::unexpected(LanguagePackError::of(LanguagePackError::Kind::MissingStrings));
    std::expected<LanguagePack, LanguagePackError> pack =
        LanguagePackLoader::loadStrings(path, info.dir().filePath(QString::fromUtf16(LanguagePackLoader::manifestFileName)),
                                        fallbackCodeForStringsFile(info), Localization::englishKeys());
    if (!pack)
        return std::unexpected(pack.error());
    return ReadPack{std::move(*pack), path};
}

// The target folder depends only on the canonical code, so adding another pack for the same code
// overwrites the strings and manifest of the earlier one. Pass a pack that came from readPack(),
// since its code becomes a folder name.
std::expected<void, PlatformError> LanguageSettings::installPack(const LanguagePack& pack, const QString& stringsFile)
{
    // The loader accepted the code, so its canonical form is a plain folder name.
    const QString target = QDir(Localization::packsFolder()).filePath(LanguageResolver::canonicalCode(pack.manifest.code));
    if (auto made = makeFolder(target); !made)
        return made;
    QFile source(stringsFile);
    errno = 0;
    if (!source.open(QIODevice::ReadOnly))
        return std::unexpected(lastError(stringsFile));
    // Asks for one byte more than the limit, so that an oversized file shows itself without being
    // read whole: with a limit of N, a file of N bytes passes and a result of N + 1 is refused
    // below. The loader's own read was a separate one, so the size is checked again here.
    const QByteArray bytes = source.read(LanguagePackLoader::maxStringsBytes + 1);
    if (source.error() != QFileDevice::NoError)
        return std::unexpected(lastError(stringsFile));
    if (bytes.size() > LanguagePackLoader::maxStringsBytes)
        return std::unexpected(PlatformError::posix(EFBIG, stringsFile));
    const QDir folder(target);
    if (auto written = JsonStore::writeAtomically(folder.filePath(QString::fromUtf16(LanguagePackLoader::stringsFileName)), bytes); !written)
        return written;
    return JsonStore::writeAtomically(folder.filePath(QString::fromUtf16(LanguagePackLoader::manifestFileName)), pack.manifest.toJson());
}

// A failure in either step ends with an error message and leaves the list in memory alone. After
// success the list is re-read instead of extended, so sorting and the replacement of bundled
// languages stay in Localization::entries(). The new language is not selected; that is left to the
// user.
void LanguageSettings::addPack(const QString& path)
{
    const std::expected<ReadPack, LanguagePackError> read = readPack(path);
    if (!read) {
        setMessage(Message{errorText(read.error()), true});
        return;
    }
    if (const std::expected<void, PlatformError> installed = installPack(read->pack, read->stringsFile); !installed) {
        setMessage(Message{installed.error().localizedDescription(), true});
        return;
    }
    setEntries(Localization::entries());
    setPreferenceValue(storedPreference());
    QString text = TextFormat::format(localized(u"Language pack “%@” added. Pick it in the list above."_s), {read->pack.manifest.name});
    // Mismatched placeholders do not stop the installation. With 3 rejected texts the message
    // gains a second sentence that counts 3, and it still is not an error.
    if (!read->pack.rejectedForFormat.isEmpty())
        text += u' ' + localizedFormat(u"%ld texts were skipped because their placeholders differ from the English text."_s,
                                       {qint64(read->pack.rejectedForFormat.size())});
    setMessage(Message{text, false});
}

void LanguageSettings::removePack(const Localization::Entry& entry)
{
    const int pressed = presenter_->alert(localized(u"Remove Language Pack"_s),
                                          TextFormat::format(localized(u"Remove the “%@” language pack?"_s), {entry.name}),
                                          localized(u"The pack is moved to the Trash. Its texts fall back to English."_s),
                                          {localized(u"Remove"_s), localized(u"Cancel"_s)});
    // The number is the position in the button list above: 0 is Remove, and anything else leaves
    // the pack alone.
    if (pressed != 0)
        return;
    // The entry holds the code as the manifest spells it, while installPack() named the folder by
    // the canonical form.
    const QString canonical = LanguageResolver::canonicalCode(entry.code);
    const QString folder = QDir(Localization::packsFolder()).filePath(canonical);
    // Codes of listed packs passed the loader's check; refuse anything that
    // could still name another place.
    if (!LanguagePackLoader::isValidCode(canonical) || !QFileInfo(folder).isDir()) {
        setMessage(Message{PlatformError::posix(ENOENT, folder).localizedDescription(), true});
        return;
    }
    errno = 0;
    if (!QFile::moveToTrash(folder)) {
        setMessage(Message{lastError(folder).localizedDescription(), true});
        return;
    }
    // A stored choice of the removed language falls back to "system". Both sides are canonical, so
    // another spelling of the same code matches too. The defaults have to be written before the
    // re-read below, which would otherwise bring the old choice back.
    if (LanguageResolver::canonicalCode(preference_) == canonical) {
        Localization::setPreference(QString::fromUtf16(Localization::systemPreference));
        setPreferenceValue(QString::fromUtf16(Localization::systemPreference));
    }
    setEntries(Localization::entries());
    setPreferenceValue(storedPreference());
    setMessage(std::nullopt);
}

QString LanguageSettings::uniqueFolder(const QString& name, const QString& in)
{
    const QUrl folder = QUrl::fromLocalFile(in);
    // exists() follows links and is false for one whose target is gone, so isSymLink() is asked as
    // well and the name of a dangling link counts as taken.
    const auto exists = [](const QUrl& url) { return QFileInfo(url.toLocalFile()).exists() || QFileInfo(url.toLocalFile()).isSymLink(); };
    const QDir dir(in);
    if (!exists(QUrl::fromLocalFile(dir.filePath(name))))
        return dir.filePath(name);
    return dir.filePath(UniqueName::make(name, folder, false, exists));
}

// Fills a newly named folder with the strings, the manifest and the readme, in that order. A
// second export into the same place gets a folder name ending in 2 instead of overwriting a
// translation in progress. A failed write returns at once and leaves the earlier files.
std::expected<QString, PlatformError> LanguageSettings::writeTemplate(const QString& folder)
{
    const QString target = uniqueFolder(templateFolderName, folder);
    if (auto made = makeFolder(target); !made)
        return std::unexpected(made.error());
    const QDir dir(target);
    // Uses the entry list because it keeps the order of the reference file, which the key set
    // would lose.
    const QString strings = StringsFile::render(Localization::englishEntries(), templateHeader);
    if (auto written = JsonStore::writeAtomically(dir.filePath(QString::fromUtf16(LanguagePackLoader::stringsFileName)), strings.toUtf8()); !written)
        return std::unexpected(written.error());
    // Filler values for the translator to replace before the folder is added as a pack.
    const LanguagePackManifest manifest{u"xx"_s, u"Language name in its own language"_s, u"1.0"_s, QString()};
    if (auto written = JsonStore::writeAtomically(dir.filePath(QString::fromUtf16(LanguagePackLoader::manifestFileName)), manifest.toJson()); !written)
        return std::unexpected(written.error());
    if (auto written = JsonStore::writeAtomically(dir.filePath(u"README.txt"_s), templateReadme.toUtf8()); !written)
        return std::unexpected(written.error());
    return target;
}

void LanguageSettings::exportTemplate()
{
    LanguagePresenter::OpenPanel panel;
    panel.message = localized(u"Choose where to save the translation template."_s);
    panel.prompt = localized(u"Choose"_s);
    panel.canChooseFiles = false;
    panel.canChooseFolders = true;
    panel.canCreateFolders = true;
    const std::optional<QString> chosen = presenter_->chooseItem(panel);
    // Leaving the panel without a choice writes nothing and keeps the status line.
    if (!chosen)
        return;
    const std::expected<QString, PlatformError> written = writeTemplate(*chosen);
    if (!written) {
        setMessage(Message{written.error().localizedDescription(), true});
        return;
    }
    presenter_->reveal(QDir(*written).filePath(QString::fromUtf16(LanguagePackLoader::stringsFileName)));
    setMessage(Message{localized(u"Template saved. Translate it, set the language code in pack.json, then use Add Language Pack…"_s), false});
}

void LanguageSettings::openPacksFolder()
{
    // packsFolder() only names the path, and before the first pack is added the folder may not
    // exist yet.
    QDir().mkpath(Localization::packsFolder());
    presenter_->openFolder(Localization::packsFolder());
}

QString LanguageSettings::errorText(const LanguagePackError& error)
{
    // There is no default label, so a compiler can warn when a new Kind has no text here. The
    // return at the end serves values outside the enum.
    switch (error.kind) {
    case LanguagePackError::Kind::NotAFolder:
        return localized(u"Choose a folder or a .strings file."_s);
    case LanguagePackError::Kind::MissingStrings:
        return localized(u"The folder has no Localizable.strings (or the file is not a .strings file)."_s);
    case LanguagePackError::Kind::TooLarge:
        // The limit is spelled out in the text, so a change to LanguagePackLoader::maxStringsBytes
        // needs a change here and in the translations of this key.
        return localized(u"The strings file is too large (limit 2 MB)."_s);
    case LanguagePackError::Kind::UnreadableStrings:
        return localized(u"The strings file could not be read. Check the quotes and semicolons."_s);
    case LanguagePackError::Kind::InvalidManifest:
        return localized(u"pack.json could not be read."_s);
    case LanguagePackError::Kind::InvalidCode:
        return TextFormat::format(
            localized(u"“%@” is not a usable language code. Use a code such as ja, fr or zh-Hant (English is built in)."_s),
            {error.code});
    }
    return {};
}

// Names the language that "system" leads to at this moment, with English when nothing matches. A
// listed row supplies its own name if its code is spelled exactly like the resolved one; otherwise
// displayName() answers.
QString LanguageSettings::systemLanguageName() const
{
    const QString code = LanguageResolver::resolve(Localization::systemLanguages(), Localization::availableLanguages())
                             .value_or(QString::fromUtf16(Localization::englishCode));
    for (const Localization::Entry& entry : entries_)
        if (entry.code == code)
            return entry.name;
    return Localization::displayName(code);
}

// Returns copies in list order, so they stay usable after a later re-read has replaced entries_.
QList<Localization::Entry> LanguageSettings::packEntries() const
{
    QList<Localization::Entry> packs;
    for (const Localization::Entry& entry : entries_)
        if (entry.source.kind == Localization::Entry::Source::Kind::Pack)
            packs.append(entry);
    return packs;
}

// The member is updated before the signal, because slots read it back through entries(). An equal
// list is dropped, which spares the views a rebuild.
void LanguageSettings::setEntries(QList<Localization::Entry> entries)
{
    if (entries == entries_)
        return;
    entries_ = std::move(entries);
    Q_EMIT entriesChanged();
}

void LanguageSettings::setPreferenceValue(const QString& preference)
{
    if (preference == preference_)
        return;
    preference_ = preference;
    Q_EMIT preferenceChanged();
}

// Text and error flag both count in the comparison, so repeating the same message emits nothing.
// An empty optional clears the line.
void LanguageSettings::setMessage(std::optional<Message> message)
{
    if (message == message_)
        return;
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

bool relaunchRequested()
{
    return relaunchFlag;
}

void requestRelaunch()
{
    relaunchFlag = true;
}

// The shell takes the first argument after the command text as $0. The pause gives the old process
// a second to exit, then exec replaces the shell with the application. The quotes keep a path such
// as /opt/My App/app in one piece.
std::pair<QString, QStringList> relaunchCommand(const QString& applicationPath)
{
    return {u"/bin/sh"_s, {u"-c"_s, u"sleep 1; exec \"$0\""_s, applicationPath}};
}

// Has to run while the application object still exists, because applicationFilePath() needs it. An
// empty `start` tests false and selects the detached start, whose child outlives this process.
void relaunchAfterQuit(const ProcessStarter& start)
{
    if (!relaunchFlag)
        return;
    const auto [program, arguments] = relaunchCommand(QCoreApplication::applicationFilePath());
    if (start)
        start(program, arguments);
    else
        QProcess::startDetached(program, arguments);
}
