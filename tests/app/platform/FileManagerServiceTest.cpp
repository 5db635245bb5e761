/*
 * Starts the file manager service on a private bus, calls each of its three methods with a mixed
 * list of addresses, and checks that only the local files reach the callback, in their order. It
 * also checks that a second service cannot start until the first gives up the bus name.
 */
#include "app/platform/FileManagerService.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(FileManagerServiceTest, OnlyFileURIsAreOpenedInOrder)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon did not start";
    // Qt reads this address when it first opens the session bus, so it is set before the service
    // starts.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QList<QUrl> opened;
    FileManagerService service([&](const QUrl& file) { opened.append(file); });
    ASSERT_TRUE(service.start());
    FileManagerService second([](const QUrl&) {});
    EXPECT_FALSE(second.start()) << "the name is taken";

    const QStringList uris{u"file:///tmp/a%20b.txt"_s, u"https://example.com/x"_s, u"file://elsewhere/etc"_s,
                           u"not a uri ;rm -rf"_s, u"file:///tmp/c"_s};
    for (const QString& method : {u"ShowItems"_s, u"ShowFolders"_s, u"ShowItemProperties"_s}) {
        SCOPED_TRACE(method.toStdString());
        opened.clear();
        QDBusMessage call = QDBusMessage::createMethodCall(FileManagerService::serviceName(),
                                                           FileManagerService::objectPath(),
                                                           u"org.freedesktop.FileManager1"_s, method);
        call << uris << QString();
        // The service runs in this same thread, so the call does not block; the wait below runs
        // the event loop that delivers it.
        QDBusConnection::sessionBus().asyncCall(call);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, vorelWaitMilliseconds(10000)));
        EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a b.txt"_s), QUrl::fromLocalFile(u"/tmp/c"_s)}));
    }

    service.stop();
    EXPECT_TRUE(second.start()) << "given up";
}

} // namespace
