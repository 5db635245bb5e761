#include "HostKeyPrompt.h"

#include "SSHHome.h"

#include "core/platform/UniqueFd.h"
#include "core/remote/LineBreak.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HostKeyPrompt {

bool trustHostKey(const QString& line)
{
    if (line.isEmpty() || containsLineBreak(line) || line.contains(QChar(0)))
        return false;
    const QByteArray folder = QFile::encodeName(SSHHome::folder() + QStringLiteral("/.ssh"));
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        ::mkdir(folder.constData(), 0700); // a failure shows when the file is opened
    const QByteArray path = folder + "/known_hosts";
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        return false;
    QByteArray text = line.toUtf8() + '\n';
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (st.st_size > 0) {
        char last = 0;
        UniqueFd reader(::open(path.constData(), O_RDONLY | O_CLOEXEC));
        if (!reader.isOpen() || ::pread(reader.get(), &last, 1, st.st_size - 1) != 1)
            return false;
        if (last != '\n')
            text.prepend('\n');
    }
    // One write: an append of this size lands whole, after anything ssh
    // added meanwhile.
    ssize_t written = 0;
    do {
        written = ::write(fd.get(), text.constData(), size_t(text.size()));
    } while (written < 0 && errno == EINTR);
    return written == text.size() && fd.close() == 0;
}

} // namespace HostKeyPrompt
