/*
 * Appends one accepted key line to the user's known-hosts file and turns each failure into a
 * sentence for the user. trustHostKey checks the line, makes the folder, opens the file and looks
 * at its last byte before it writes; the first step that fails ends the call through notSaved.
 */
#include "HostKeyPrompt.h"

#include "SSHHome.h"

#include "core/localization/Localizer.h"
#include "core/platform/FileOps.h"
#include "core/platform/FolderErrorText.h"
#include "core/platform/PlatformError.h"
#include "core/platform/UniqueFd.h"
#include "core/remote/LineBreak.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace HostKeyPrompt {

namespace {

std::unexpected<QString> notSaved(const QString& why)
{
    return std::unexpected(QString(Localizer::lookup(u"The key could not be saved in ~/.ssh/known_hosts."_s) + u' ' + why));
}

} // namespace

std::expected<void, QString> trustHostKey(const QString& line)
{
    // A line break inside the text would put a second entry into the file, so it is refused before
    // anything is touched.
    if (line.isEmpty() || containsLineBreak(line) || line.contains(QChar(0)))
        return notSaved(errnoSentence(EINVAL));
    const QByteArray folder = FileOps::encodePath(SSHHome::folder() + u"/.ssh"_s);
    struct stat st {};
    // EEXIST is no failure: another program may make the folder between the stat and the mkdir.
    if (::stat(folder.constData(), &st) != 0 && ::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return notSaved(folderErrorDescription(PlatformError::makingEntry(errno, folder)));
    const QByteArray path = folder + "/known_hosts";
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.isOpen()) {
        // Kept first, because the stat below may overwrite errno.
        const int code = errno;
        // A refusal to make the file is its folder's; one to open it is its own.
        const bool exists = ::stat(path.constData(), &st) == 0;
        const PlatformError error = exists ? PlatformError::posix(code, path) : PlatformError::makingEntry(code, path);
        return notSaved(error.localizedDescription());
    }
    QByteArray text = line.toUtf8() + '\n';
    if (::fstat(fd.get(), &st) != 0)
        return notSaved(PlatformError::posix(errno, path).localizedDescription());
    if (st.st_size > 0) {
        char last = 0;
        // The first descriptor is open for writing only, so the last byte needs a second one.
        UniqueFd reader(::open(path.constData(), O_RDONLY | O_CLOEXEC));
        if (!reader.isOpen())
            return notSaved(PlatformError::posix(errno, path).localizedDescription());
        const ssize_t read = ::pread(reader.get(), &last, 1, st.st_size - 1);
        // A read of 0 bytes sets no errno, hence EIO.
        if (read != 1)
            return notSaved(PlatformError::posix(read < 0 ? errno : EIO, path).localizedDescription());
        if (last != '\n')
            text.prepend('\n');
    }
    // One write: an append of this size lands whole, after anything ssh
    // added meanwhile.
    ssize_t written = 0;
    // Repeated only when a signal came before any byte was written, so no text is added twice.
    do {
        written = ::write(fd.get(), text.constData(), size_t(text.size()));
    } while (written < 0 && errno == EINTR);
    // A part written means the disk took no more.
    if (written != text.size())
        return notSaved(PlatformError::posix(written < 0 ? errno : ENOSPC, path).localizedDescription());
    // Some file systems report a failed write only at close.
    if (fd.close() != 0)
        return notSaved(PlatformError::posix(errno, path).localizedDescription());
    return {};
}

} // namespace HostKeyPrompt
