/*
 * Loads a language pack by finding its files in a folder, reading them under size limits and
 * sorting the translations into usable, refused and unknown ones. load only settles the paths and
 * the fallback code, then hands over to loadStrings, which can also be called with the files
 * directly. Problems with a file or the language code refuse the whole pack, while a problem with
 * a single translation costs just that entry. The strings are read before the manifest, so when
 * both are bad the error is the one about the strings.
 */
#include "LanguagePackLoader.h"

#include "FormatSpecifiers.h"
#include "LanguageResolver.h"
#include "PluralForms.h"
#include "StringsFile.h"
#include "core/platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The size the file system gives for a path (links followed), when it gives one.
std::optional<qint64> sizeOf(const QString& path)
{
    struct stat info {};
    // Anything but a regular file has no size here, since the number would say nothing about how
    // much can be read from it.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return qint64(info.st_size);
}

const QRegularExpression& codePattern()
{
    // Two or three letters, then up to three parts of two to eight letters or digits: "fr",
    // "pt-BR" and "zh-Hans-CN" match, "f" and "pt_BR" do not. The pattern is anchored, so a code
    // with extra text around it fails.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,3}"_s));
    return pattern;
}

std::unexpected<LanguagePackError> refuse(LanguagePackError::Kind kind)
{
    return std::unexpected(LanguagePackError::of(kind));
}

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

namespace LanguagePackLoader {

bool isValidCode(const QString& code)
{
    // A code that comes down to "en" is refused, as English is the language of the keys
    // themselves.
    return codePattern().match(code).hasMatch() && LanguageResolver::canonicalCode(code) != u"en"_s;
}

std::expected<LanguagePack, LanguagePackError> load(const QString& folder, const QSet<QString>& english)
{
    // Cleaning drops a trailing slash, which would leave the base name empty. The base name is the
    // fallback code: "/packs/pt-BR.pack/" gives "pt-BR".
    const QFileInfo info(QDir::cleanPath(folder));
    if (!info.isDir())
        return refuse(LanguagePackError::Kind::NotAFolder);
    const QDir dir(info.filePath());
    const QString strings = dir.filePath(QString::fromUtf16(stringsFileName));
    // A link whose target is gone does not "exist", yet it is an item in the pack; it goes on to
    // the reader instead of being reported as missing.
    if (!QFileInfo(strings).exists() && !QFileInfo(strings).isSymLink())
        return refuse(LanguagePackError::Kind::MissingStrings);
    return loadStrings(strings, dir.filePath(QString::fromUtf16(manifestFileName)), info.completeBaseName(), english);
}

std::expected<LanguagePack, LanguagePackError> loadStrings(const QString& stringsFile,
                                                          const std::optional<QString>& manifestFile,
                                                          const QString& code, const QSet<QString>& english)
{
    // An unknown size is no refusal: the read below then decides.
    if (const std::optional<qint64> size = sizeOf(stringsFile); size && *size > maxStringsBytes)
        return refuse(LanguagePackError::Kind::TooLarge);
    // A FIFO put in a pack's place cannot hang the reader, and a file that
    // turns out longer than the limit while it is read is refused.
    const std::expected<QByteArray, int> bytes = FileOps::readSmallFile(QFile::encodeName(stringsFile), maxStringsBytes);
    if (!bytes)
        return refuse(bytes.error() == EFBIG ? LanguagePackError::Kind::TooLarge
                                             : LanguagePackError::Kind::UnreadableStrings);
    const std::optional<QString> text = StringsFile::decode(*bytes);
    const std::optional<StringsFile::Table> table = text ? StringsFile::parse(*text) : std::nullopt;
    if (!table)
        return refuse(LanguagePackError::Kind::UnreadableStrings);

    LanguagePack pack;
    // Stays in place when there is no manifest file, so a pack can consist of its strings alone.
    pack.manifest = {code, code, std::nullopt, std::nullopt};
    if (manifestFile && QFileInfo::exists(*manifestFile)) {
        const std::expected<QByteArray, int> json
            = FileOps::readSmallFile(QFile::encodeName(*manifestFile), maxManifestBytes);
        std::optional<LanguagePackManifest> manifest = json ? LanguagePackManifest::fromJson(*json) : std::nullopt;
        // A manifest that is there but cannot be read or parsed refuses the pack; it does not fall
        // back to the code from the folder name.
        if (!manifest)
            return refuse(LanguagePackError::Kind::InvalidManifest);
        if (trimmedOfSpacesAndTabs(manifest->name).isEmpty())
            manifest->name = manifest->code;
        pack.manifest = std::move(*manifest);
    }
    // Checked only now because the manifest's code replaces the given one: a folder with an
    // unusable name still loads when its manifest holds a valid code.
    if (!isValidCode(pack.manifest.code))
        return std::unexpected(LanguagePackError::invalidCode(pack.manifest.code));

    for (auto it = table->constBegin(); it != table->constEnd(); ++it) {
        // A plural variant of a known text counts as known, in any category.
        const std::optional<PluralForms::VariantKey> variant = PluralForms::parseVariantKey(it.key());
        if (!english.contains(it.key()) && !(variant && english.contains(variant->base))) {
            ++pack.unknownKeys;
            continue;
        }
        // An empty translation of a known text is passed over and appears in none of the pack's
        // lists or counts.
        if (it.value().isEmpty())
            continue;
        // A plural variant is held against its base text, not its own key. For the base "%ld
        // files", a translation with "%ld" is kept and one with "%d" is refused.
        if (FormatSpecifiers::matches(variant ? variant->base : it.key(), it.value()))
            pack.strings.insert(it.key(), it.value());
        else
            pack.rejectedForFormat.append(it.key());
    }
    pack.rejectedForFormat.sort();
    return pack;
}

} // namespace LanguagePackLoader
