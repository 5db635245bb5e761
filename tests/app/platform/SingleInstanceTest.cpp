/*
 * Tests how a second start passes its arguments to the running instance through a local socket.
 * The running side calls listen and emits argumentsReceived from its event loop, while handOver
 * blocks its caller, so the helper runs handOver on another thread. The tests cover ordinary
 * delivery, a second listener, a socket file left behind, malformed messages, and the turning of
 * launch arguments into absolute paths or addresses.
 */
#include "app/platform/SingleInstance.h"

#include "tests/support/TestHome.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Hands the arguments over from another thread while this one runs the
// listening side's event loop.
bool handOverWhileListening(const QStringList& arguments, const QString& path)
{
    // Calling handOver on this thread would block the event loop that has to answer it. The lambda
    // copies the arguments and path, so the thread shares no data with the caller.
    auto sent = std::async(std::launch::async, [=] { return SingleInstance::handOver(arguments, path, 5000); });
    // Polls without blocking and runs the event loop for 5 ms at a time until the other thread is
    // done.
    while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return sent.get();
}

} // namespace

TEST(SingleInstanceTest, ArgumentsArriveInOrderAsData)
{
    const QString path = TestHome::makeScratchFolder(u"run"_s) + u"/app.socket"_s;
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    // Spaces, line breaks, options and non-ASCII letters must all arrive unchanged, so none of
    // them may act as a separator or be interpreted on the way.
    const QStringList odd{u"/tmp/a b"_s, u"/tmp/line\nbreak"_s, u"--help"_s, u"vorelexplorer://open?path=/x"_s,
                          u"/tmp/ünïcode"_s};
    EXPECT_TRUE(handOverWhileListening(odd, path));
    // An empty list still counts as a message and emits the signal with no arguments.
    EXPECT_TRUE(handOverWhileListening({}, path)) << "the reopen request";
    QTRY_COMPARE(received.size(), 2);
    EXPECT_EQ(received.at(0).at(0).toStringList(), odd);
    EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList());

    SingleInstance second(path);
    EXPECT_FALSE(second.listen()) << "a live instance keeps its socket";
    // Also proves that the refused second listener did not remove or take over the first one's
    // socket file.
    EXPECT_TRUE(handOverWhileListening({u"/still/first"_s}, path));
    QTRY_COMPARE(received.size(), 3);
}

TEST(SingleInstanceTest, AStaleSocketIsReplacedAndNobodyListeningRefusesTheHandOver)
{
    const QString path = TestHome::makeScratchFolder(u"run"_s) + u"/app.socket"_s;
    // Nothing exists at the path yet, so this fails; the same call is repeated later with a dead
    // socket file in place.
    EXPECT_FALSE(SingleInstance::handOver({u"/x"_s}, path, 500));

    // A socket file whose listener is gone, as a crashed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path);
    // bind creates the socket file, and closing the descriptor does not remove it. What stays is a
    // file that refuses connections.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo(path).exists());
    EXPECT_FALSE(SingleInstance::handOver({u"/x"_s}, path, 500));

    SingleInstance running(path);
    // Succeeds although the file exists, since nobody answers on it. In the test above the same
    // call fails because a live instance does.
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    EXPECT_TRUE(handOverWhileListening({u"/y"_s}, path));
    QTRY_COMPARE(received.size(), 1);
}

TEST(SingleInstanceTest, MalformedMessagesAreDropped)
{
    const QString path = TestHome::makeScratchFolder(u"run"_s) + u"/app.socket"_s;
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    // Three ways to be wrong: a foreign protocol, a number too large for 64 bits, and a 1 followed
    // by two strings. The explicit length of 12 keeps the zero bytes, at which the plain
    // constructor would stop.
    for (const QByteArray& junk : {QByteArray("GET / HTTP/1.0\r\n\r\n"), QByteArray("VRSI\n99999999999999999999\n"),
                                   QByteArray("VRSI\n1\na\0b\0", 12)}) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(junk);
        socket.flush();
        // The server has to close the connection on bad input. A server that waited for more data
        // would fail here.
        QTRY_VERIFY(socket.state() == QLocalSocket::UnconnectedState);
    }
    EXPECT_EQ(received.size(), 0);
    EXPECT_TRUE(handOverWhileListening({u"/ok"_s}, path)) << "still serving";
}

TEST(SingleInstanceTest, LaunchArgumentsBecomeAbsolutePathsOrURLs)
{
    // Relative paths are resolved against /home/u, so ../x/./y becomes /home/x/y. A double dash is
    // dropped and lets -weird count as a file name, empty arguments vanish, and notes:1 is taken
    // as a file name despite its colon.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{}, {}},
        {{u"Documents"_s, u"../x/./y"_s}, {u"/home/u/Documents"_s, u"/home/x/y"_s}},
        {{u"--"_s, u"-weird"_s}, {u"/home/u/-weird"_s}},
        {{u"/abs/path"_s, u"file:///tmp/a"_s, u"vorelexplorer://open?path=/x"_s},
         {u"/abs/path"_s, u"file:///tmp/a"_s, u"vorelexplorer://open?path=/x"_s}},
        {{u""_s, u"notes:1"_s}, {u"/home/u/notes:1"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleInstance::argumentsToHandOver(c.in, u"/home/u"_s), c.out) << c.in.join(u' ').toStdString();
}
