/*
 * Picks the one running instance with a file lock and carries later launches' arguments to it over
 * a local socket. handOver sends what encodeHandOver builds. On the listening side accept gathers
 * a connection's bytes until decodeHandOver finds a whole message, then answers and emits
 * argumentsReceived.
 */
#include "SingleInstance.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"

#include <QDir>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>

namespace {

constexpr char handOverMagic[] = "VRSI\n";
constexpr qint64 handOverLimit = qint64(1) << 20;
// How long the running instance waits for a whole message from a launch.
constexpr int handOverReadTimeoutMs = 5000;

QByteArray encodeHandOver(const QStringList& arguments)
{
    QByteArray message(handOverMagic);
    message += QByteArray::number(arguments.size()) + '\n';
    for (const QString& argument : arguments) {
        QByteArray bytes = argument.toUtf8();
        // A NUL inside an argument would end it early and put the count out of step with the
        // texts. The list {"/a"} becomes "VRSI", line feed, "1", line feed, "/a", NUL.
        bytes.replace('\0', QByteArray()); // argv never holds NUL
        message += bytes + '\0';
    }
    return message;
}

enum class Decoded { incomplete, complete, invalid };

// Magic, the count in decimal and a line feed, then that many texts each
// ended by NUL.
Decoded decodeHandOver(const QByteArray& bytes, QStringList& out)
{
    const QByteArray magic(handOverMagic);
    // The magic may arrive in pieces: "VR" can still become it and waits, "VX" cannot and is
    // refused.
    if (bytes.size() < magic.size())
        return magic.startsWith(bytes) ? Decoded::incomplete : Decoded::invalid;
    if (!bytes.startsWith(magic))
        return Decoded::invalid;
    const qsizetype countEnd = bytes.indexOf('\n', magic.size());
    if (countEnd < 0)
        return bytes.size() - magic.size() > 10 ? Decoded::invalid : Decoded::incomplete;
    bool ok = false;
    const qint64 count = bytes.mid(magic.size(), countEnd - magic.size()).toLongLong(&ok);
    if (!ok || count < 0)
        return Decoded::invalid;
    QStringList list;
    qsizetype at = countEnd + 1;
    // A huge count costs nothing by itself: each pass uses up at least one received byte or
    // returns incomplete.
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype end = bytes.indexOf('\0', at);
        if (end < 0)
            return Decoded::incomplete;
        list.append(QString::fromUtf8(bytes.mid(at, end - at)));
        at = end + 1;
    }
    if (at != bytes.size())
        return Decoded::invalid;
    // Written on success alone, so a partial or refused message leaves out as it was.
    out = std::move(list);
    return Decoded::complete;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , path_(std::move(socketPath))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance()
{
    server_.close();
}

QString SingleInstance::defaultSocketPath()
{
    return AppPaths::runtimeDir() + QStringLiteral("/vorel-ruduzova.socket");
}

bool SingleInstance::handOver(const QStringList& arguments, const QString& socketPath, int timeoutMs)
{
    // The timeout applies to connecting, writing and the answer in turn, so the default of 5000 ms
    // can add up to about 15 seconds.
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encodeHandOver(arguments));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    return socket.waitForReadyRead(timeoutMs) && socket.read(1).size() == 1;
}

bool SingleInstance::listen()
{
    // The lock decides who runs: it is held for the life of the running
    // instance and let go by the kernel when that instance dies, so a socket
    // found while holding it is stale.
    lock_ = UniqueFd(::open(FileOps::encodePath(path_ + QStringLiteral(".lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking this launch until the
    // other instance exits.
    if (lock_.get() < 0 || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        lock_ = UniqueFd();
        return false;
    }
    // Has to follow the lock: removing the socket first would cut a live instance off from later
    // launches.
    QLocalServer::removeServer(path_);
    return server_.listen(path_);
}

QStringList SingleInstance::argumentsToHandOver(const QStringList& arguments, const QString& workingFolder)
{
    static const QRegularExpression schemeForm(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://|[Ff][Ii][Ll][Ee]:)"));
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Position matters: "--" followed by the toggle option in /home gives
        // "/home/--toggle-quick-bar", as the option counts at index 0 alone.
        if (i == 0 && argument == QStringLiteral("--"))
            continue;
        if (argument.isEmpty())
            continue;
        if (i == 0 && argument == toggleQuickBarOption()) {
            out.append(argument);
            continue;
        }
        if (!argument.startsWith(u'/') && schemeForm.match(argument).hasMatch()) {
            out.append(argument);
            continue;
        }
        out.append(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument)));
    }
    return out;
}

void SingleInstance::accept()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        // The time runs from the accept and is not renewed by arriving bytes. The abort leads to
        // disconnected, which deletes the socket together with its timer.
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        timer->start(handOverReadTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timer] {
            buffer->append(socket->readAll());
            if (buffer->size() > handOverLimit) {
                socket->abort();
                return;
            }
            QStringList arguments;
            const Decoded state = decodeHandOver(*buffer, arguments);
            if (state == Decoded::incomplete)
                return;
            if (state == Decoded::invalid) {
                socket->abort();
                return;
            }
            timer->stop();
            // Answer before emitting, so the other launch does not wait while the slots run.
            socket->write("k", 1);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT argumentsReceived(arguments);
        });
    }
}
