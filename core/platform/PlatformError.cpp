/*
 * Builds error records and turns them into sentences for the user. The static makers choose the
 * domain and fill in the path fields, and localizedDescription later picks the wording from those
 * fields alone. For an errno value, posixText tries the folder, then the destination, then the
 * tables, and falls back to the C library's own name. Paths arriving as bytes are decoded when the
 * record is made, so the text functions handle only QString.
 */
#include "PlatformError.h"
#include "FolderErrorText.h"

#include "BytePath.h"
#include "FileOps.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// One row per errno value: the sentence with the item's path, and the one
// without. Several values may share a wording.
struct ErrnoText {
    int code;
    // Holds one %@, filled with the whole path, or with only the last name for EEXIST and
    // ENAMETOOLONG.
    const char16_t* withPath;
    // Has no placeholder, because it goes through the lookup without any formatting.
    const char16_t* withoutPath;
};

// The first row with a matching code wins, so a second row for the same value would never be
// reached. On Linux ENOTSUP equals EOPNOTSUPP and EAGAIN equals EWOULDBLOCK, so one row serves
// both names. A code without a row still gets a sentence from unknownErrnoText.
constexpr ErrnoText errnoTexts[] = {
    {ENOENT, u"The file “%@” doesn’t exist.", u"The file doesn’t exist."},
    {EACCES, u"The file “%@” couldn’t be opened because you don’t have permission to view it.",
     u"The file couldn’t be opened because you don’t have permission to view it."},
    {EPERM, u"The operation on “%@” isn’t permitted.", u"The operation isn’t permitted."},
    {EEXIST, u"An item named “%@” already exists.", u"An item with the same name already exists."},
    {ENOTDIR, u"The item “%@” couldn’t be reached because part of its path isn’t a folder.",
     u"Part of the path isn’t a folder."},
    {EISDIR, u"The item “%@” is a folder, not a file.", u"The item is a folder, not a file."},
    {ENOTEMPTY, u"The folder “%@” isn’t empty.", u"The folder isn’t empty."},
    {ENOSPC, u"The file “%@” couldn’t be saved because there isn’t enough space on the volume.",
     u"There isn’t enough space on the volume."},
    {EDQUOT, u"The file “%@” couldn’t be saved because your disk quota is used up.",
     u"Your disk quota is used up."},
    {EROFS, u"The item “%@” couldn’t be changed because the volume is read-only.", u"The volume is read-only."},
    {EXDEV, u"The item “%@” is on another volume.", u"The items are on different volumes."},
    {ENAMETOOLONG, u"The name “%@” is too long.", u"The file name is too long."},
    {ELOOP, u"The item “%@” couldn’t be opened because its path has too many symbolic links.",
     u"The path has too many symbolic links."},
    {EIO, u"The file “%@” couldn’t be read or written because of a disk error.", u"A disk error occurred."},
    {EBUSY, u"The item “%@” is in use.", u"The item is in use."},
    {ETXTBSY, u"The item “%@” is in use.", u"The item is in use."},
    {EMFILE, u"The file “%@” couldn’t be opened because too many files are open.", u"Too many files are open."},
    {ENFILE, u"The file “%@” couldn’t be opened because too many files are open.", u"Too many files are open."},
    {ENOTSUP, u"The volume of “%@” doesn’t support this operation.", u"The volume doesn’t support this operation."},
    {ENODEV, u"The volume of “%@” isn’t available.", u"The volume isn’t available."},
    {ENXIO, u"The volume of “%@” isn’t available.", u"The volume isn’t available."},
    {ENOMEM, u"There isn’t enough memory to finish the operation on “%@”.",
     u"There isn’t enough memory to finish the operation."},
    {EFBIG, u"The file “%@” is too large for the volume.", u"The file is too large for the volume."},
    {ESTALE, u"The item “%@” is no longer available.", u"The item is no longer available."},
    {ETIMEDOUT, u"The operation on “%@” timed out.", u"The operation timed out."},
    {ECANCELED, u"The operation on “%@” was cancelled.", u"The operation was cancelled."},
    {EINTR, u"The operation on “%@” was interrupted.", u"The operation was interrupted."},
    {EMLINK, u"The item “%@” has too many links.", u"The item has too many links."},
    {EINVAL, u"The operation on “%@” isn’t possible.", u"The operation isn’t possible."},
    {EAGAIN, u"The item “%@” is temporarily unavailable.", u"The item is temporarily unavailable."},
    {ENOEXEC, u"The file “%@” isn’t a program that can be run.", u"The file isn’t a program that can be run."},
    {E2BIG, u"The arguments for “%@” are too long.", u"The argument list is too long."},
    {ENOTCONN, u"The server of “%@” can’t be reached.", u"The server can’t be reached."},
    {EHOSTDOWN, u"The server of “%@” can’t be reached.", u"The server can’t be reached."},
    {EHOSTUNREACH, u"The server of “%@” can’t be reached.", u"The server can’t be reached."},
    {ENETDOWN, u"The server of “%@” can’t be reached.", u"The server can’t be reached."},
    {ENETUNREACH, u"The server of “%@” can’t be reached.", u"The server can’t be reached."},
};

// The sentences of the table above that say "file", for a folder. The
// other rows name an item, a name or a volume, and fit a folder as they are.
constexpr ErrnoText folderTexts[] = {
    {ENOENT, u"The folder “%@” doesn’t exist.", u"The folder doesn’t exist."},
    {EACCES, u"The folder “%@” couldn’t be opened because you don’t have permission to view it.",
     u"The folder couldn’t be opened because you don’t have permission to view it."},
    {ENOSPC, u"The folder “%@” couldn’t be saved because there isn’t enough space on the volume.",
     u"There isn’t enough space on the volume."},
    {EDQUOT, u"The folder “%@” couldn’t be saved because your disk quota is used up.", u"Your disk quota is used up."},
    {EIO, u"The folder “%@” couldn’t be read or written because of a disk error.", u"A disk error occurred."},
    {EMFILE, u"The folder “%@” couldn’t be opened because too many files are open.", u"Too many files are open."},
    {ENFILE, u"The folder “%@” couldn’t be opened because too many files are open.", u"Too many files are open."},
};

// The folder rows only override. With `folder` set, ENOENT finds "The folder … doesn’t exist.",
// while EBUSY has no folder row and falls through to the general table. The result points into a
// static table and needs no release; nullptr means that neither table knows the code.
const ErrnoText* findErrnoText(int code, bool folder)
{
    if (folder)
        for (const ErrnoText& row : folderTexts)
            if (row.code == code)
                return &row;
    for (const ErrnoText& row : errnoTexts)
        if (row.code == code)
            return &row;
    return nullptr;
}

// The C library's English name of an errno value, independent of the locale.
QString errnoName(int code)
{
    // strerrordesc_np is a GNU extension that returns null for a number that is no errno value;
    // the empty string then tells the caller to show the number instead.
    if (const char* text = strerrordesc_np(code))
        return QString::fromUtf8(text);
    return {};
}

QString unknownErrnoText(int code, const QString& path)
{
    const QString name = errnoName(code);
    // The number appears only when the code has no name. EPIPE, which has no row in the tables,
    // reads "(Broken pipe)" after the sentence, while a value unknown to the C library reads
    // "(error 9999)".
    if (path.isEmpty())
        return name.isEmpty() ? localizedFormat(u"The operation couldn’t be completed. (error %d)"_s, {code})
                              : localizedFormat(u"The operation couldn’t be completed. (%@)"_s, {name});
    return name.isEmpty() ? localizedFormat(u"The operation on “%@” couldn’t be completed. (error %d)"_s, {path, code})
                          : localizedFormat(u"The operation on “%@” couldn’t be completed. (%@)"_s, {path, name});
}

// The last part of `path`, as the user knows the item.
QString itemName(const QString& path)
{
    // Trailing slashes go first, so that "/a/b/" gives "b". The split works on bytes, hence the
    // way through encodePath and back.
    return FileOps::decodePath(BytePath::name(BytePath::withoutTrailingSlashes(FileOps::encodePath(path))));
}

// The order of the tests matters: the folder is the most exact cause, then the destination, then
// the plain path. `isFolder` says that the item itself is a folder and only affects the table
// lookup; it is unrelated to `folder`, the place whose entries could not be changed.
QString posixText(int code, const QString& path, const QString& destination, const QString& folder,
                  bool isFolder = false)
{
    // Just these two codes have a sentence about the containing folder. Any other code falls
    // through and is described by the destination or the path.
    if (!folder.isEmpty()) {
        if (code == EACCES)
            return localizedFormat(
                u"You don’t have permission to add, rename or delete items in the folder “%@”."_s, {folder});
        if (code == ENOENT)
            return localizedFormat(u"The folder “%@” no longer exists."_s, {folder});
    }
    if (!destination.isEmpty()) {
        // Starts again with the destination as the path. Moving "/a/x" to "/b/y" with EEXIST gives
        // "An item named “y” already exists." The empty destination ends the recursion after one
        // step, and dropping `isFolder` changes nothing, since neither code has a folder row.
        if (code == EEXIST || code == ENAMETOOLONG) // the new name is the one taken or too long
            return posixText(code, destination, {}, {});
        // Needs both paths; without a destination, EXDEV takes its table row, which names the item
        // alone.
        if (code == EXDEV)
            return localizedFormat(u"The item “%@” couldn’t be moved to “%@” because that is on another volume."_s,
                                   {path, destination});
    }
    const ErrnoText* row = findErrnoText(code, isFolder);
    if (!row)
        return unknownErrnoText(code, path);
    if (path.isEmpty())
        return Localizer::lookup(QString::fromUtf16(row->withoutPath));
    if (code == EEXIST || code == ENAMETOOLONG) // the sentence is about the name, as the user typed or gave it
        return localizedFormat(QString::fromUtf16(row->withPath), {itemName(path)});
    return localizedFormat(QString::fromUtf16(row->withPath), {path});
}

QString processText(int code, const QString& program)
{
    if (program.isEmpty())
        return localizedFormat(u"The program ended with exit status %d."_s, {code});
    return localizedFormat(u"The program “%@” ended with exit status %d."_s, {program, code});
}

QString formatText(const QString& path)
{
    if (path.isEmpty())
        return Localizer::lookup(u"The data couldn’t be read because it isn’t in the correct format."_s);
    return localizedFormat(u"The file “%@” couldn’t be read because it isn’t in the correct format."_s, {path});
}

QString specialText(const QString& path)
{
    return localizedFormat(u"The item “%@” isn’t a regular file."_s, {path});
}

} // namespace

PlatformError PlatformError::posix(int errnoValue, const QString& path)
{
    // The values follow the field order: domain, code, path, detail, destination, folder. The last
    // four are all QString, so reordering them in the struct would still compile and put texts in
    // the wrong fields.
    return PlatformError{ErrorDomain::Posix, errnoValue, path, {}, {}, {}};
}

PlatformError PlatformError::posix(int errnoValue, const QByteArray& path)
{
    return posix(errnoValue, FileOps::decodePath(path));
}

PlatformError PlatformError::posix(int errnoValue, const QByteArray& path, const QByteArray& destination)
{
    // The empty value between the two paths is `detail`, which comes before `destination` in the
    // struct.
    return PlatformError{ErrorDomain::Posix, errnoValue, FileOps::decodePath(path), {},
                         FileOps::decodePath(destination), {}};
}

PlatformError PlatformError::makingEntry(int errnoValue, const QByteArray& path)
{
    // The code is replaced before the record is made, so the result for EPERM carries EACCES in
    // `code`, and a caller that compares codes won't find EPERM there.
    return changingEntry(errnoValue == EPERM ? EACCES : errnoValue, path, true);
}

PlatformError PlatformError::changingEntry(int errnoValue, const QByteArray& path, bool making)
{
    PlatformError error = posix(errnoValue, path);
    // An empty `folder` means that the failure is not the folder's, and hiddenEntryFailureText
    // relies on this. ENOENT without `making` concerns the entry itself: removing a missing "/d/x"
    // names "/d/x", while making it names "/d".
    if (errnoValue == EACCES || (making && errnoValue == ENOENT))
        error.folder = FileOps::decodePath(BytePath::parent(path));
    return error;
}

PlatformError PlatformError::format(const QString& detail, const QString& path)
{
    return PlatformError{ErrorDomain::Format, 0, path, detail, {}, {}};
}

PlatformError PlatformError::notAFile(unsigned mode, const QByteArray& path)
{
    // A folder stays in the Posix domain, so it gets the EISDIR sentence of the table; the Special
    // sentence would only say that it isn’t a regular file.
    if (S_ISDIR(mode))
        return posix(EISDIR, path);
    return PlatformError{ErrorDomain::Special, 0, FileOps::decodePath(path), {}, {}, {}};
}

PlatformError PlatformError::trashFolder(int errnoValue, const QByteArray& folder)
{
    // The errno value is kept in `code` for callers; the sentence names only the folder.
    return PlatformError{ErrorDomain::TrashFolder, errnoValue, FileOps::decodePath(folder), {}, {}, {}};
}

PlatformError PlatformError::process(int exitStatus, const QString& program, const QString& detail)
{
    // `path` holds the program here, and processText reads it from there.
    return PlatformError{ErrorDomain::Process, exitStatus, program, detail, {}, {}};
}

QString PlatformError::localizedDescription() const
{
    QString sentence;
    // There is no default case, so a compiler that checks enum switches can point out a new
    // domain. One without a case here would leave the sentence empty.
    switch (domain) {
    case ErrorDomain::Posix:
        sentence = posixText(code, path, destination, folder);
        break;
    case ErrorDomain::Process:
        sentence = processText(code, path);
        break;
    case ErrorDomain::Format:
        sentence = formatText(path);
        break;
    case ErrorDomain::Special:
        sentence = specialText(path);
        break;
    case ErrorDomain::TrashFolder:
        sentence = localizedFormat(u"This disk’s Trash folder “%@” cannot be made or used."_s, {path});
        break;
    }
    // The detail is joined after the lookup and formatting, so a "%" in a tool's message is never
    // taken for a placeholder.
    if (!detail.isEmpty())
        sentence += u' ' + detail;
    return sentence;
}

QString errnoSentence(int errnoValue)
{
    // With all three texts empty, only the wording without a path can result: ENOSPC gives "There
    // isn’t enough space on the volume."
    return posixText(errnoValue, {}, {}, {});
}

QString folderErrorDescription(const PlatformError& error)
{
    // Only errno sentences differ for a folder. The lines below repeat how localizedDescription
    // adds the detail, so a change to one belongs in the other too.
    if (error.domain != ErrorDomain::Posix)
        return error.localizedDescription();
    QString sentence = posixText(error.code, error.path, error.destination, error.folder, true);
    if (!error.detail.isEmpty())
        sentence += u' ' + error.detail;
    return sentence;
}

QString hiddenEntryFailureText(int errnoValue, const QByteArray& path)
{
    // Keeps the hidden entry's own name out of the text. For "/d/.tmp", EACCES, EPERM and ENOENT
    // are told about "/d", and another code, such as EROFS, gets the sentence without a path.
    const PlatformError refusal = PlatformError::makingEntry(errnoValue, path);
    return refusal.folder.isEmpty() ? errnoSentence(errnoValue) : refusal.localizedDescription();
}
