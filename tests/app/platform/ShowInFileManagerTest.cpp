/*
 * Checks the two calls that ask the desktop's file manager over the session bus to show items or
 * folders. The test first calls with no file manager registered and expects a beep, then registers
 * a fake one and compares the addresses it receives. The calls return before an answer exists, so
 * results are awaited through the event loop. The test is skipped without a session bus.
 */
#include "app/platform/ShowInFileManager.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"
#include "app/platform/SystemBeep.h"

#include <QDBusConnection>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The desktop's file manager as the bus sees it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call, holding all addresses of that call, so tests can tell one call with two
    // files from two calls.
    QList<QStringList> shown;
    QList<QStringList> shownFolders;

public Q_SLOTS:
    // Exported by name and signature: the slot must stay ShowItems with a string list and a
    // string, or calls on the bus no longer find it.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shownFolders.append(uris);
    }
};

TEST(ShowInFileManagerTest, AsksTheFileManagerOrBeeps)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    int beeps = 0;
    // Replaces the real beep with a counter. The hook refers to a local variable, so it is cleared
    // at the end of the test.
    SystemBeep::setHook([&] { ++beeps; });
    const QList<QUrl> urls{QUrl::fromLocalFile(u"/tmp/a b.txt"_s), QUrl::fromLocalFile(u"/tmp/c"_s)};

    showItemsInFileManager(urls);
    EXPECT_EQ(beeps, 0) << "the answer is not waited for";
    EXPECT_TRUE(QTest::qWaitFor([&] { return beeps == 1; }, vorelWaitMilliseconds(10000))) << "nobody answers: the beep";

    FakeFileManager manager;
    // The object is exported before the name is claimed, so it is there as soon as callers can
    // find the service.
    ASSERT_TRUE(bus.registerObject(u"/org/freedesktop/FileManager1"_s, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(u"org.freedesktop.FileManager1"_s));
    showItemsInFileManager(urls);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, vorelWaitMilliseconds(10000)));
    // Both files travel in one call, in order, with the space encoded as %20.
    EXPECT_EQ(manager.shown.first(), (QStringList{u"file:///tmp/a%20b.txt"_s, u"file:///tmp/c"_s}));
    EXPECT_TRUE(manager.shownFolders.isEmpty());

    // Folders to open go to the folders form, not to the items one.
    showFoldersInFileManager({QUrl::fromLocalFile(u"/tmp/d e/.archive"_s)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shownFolders.isEmpty(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(manager.shownFolders.first(), QStringList{u"file:///tmp/d%20e/.archive"_s});
    EXPECT_EQ(manager.shown.size(), 1);
    // Leaves time for a late beep to show, so the count still being 1 means the answered calls
    // caused none.
    QTest::qWait(100);
    EXPECT_EQ(beeps, 1);
    bus.unregisterService(u"org.freedesktop.FileManager1"_s);
    SystemBeep::setHook({});
}

} // namespace

#include "ShowInFileManagerTest.moc"
