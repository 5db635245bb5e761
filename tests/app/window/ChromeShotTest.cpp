// Not a check: with VOREL_CHROME_SHOT_LOOK set to a look's raw value, shows
// one window's chrome in that look for a screenshot (address row editing, a
// hovered and a disabled command button, the conditions set in the search
// field, the View menu open) and keeps it up for a few seconds.

#include "app/window/PaneChrome.h"

#include "tests/app/explorer/WindowFixture.h"

#include "app/looks/RuduzovaPalette.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/window/AddressBar.h"
#include "app/window/CommandBar.h"
#include "app/window/FolderSearchField.h"
#include "app/window/RemoteAddressRows.h"
#include "app/window/ViewMenus.h"
#include "tests/support/WaitUntil.h"

#include <QEnterEvent>
#include <QFile>
#include <QMenu>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

class ChromeShot : public WindowFixture {};

TEST_F(ChromeShot, ShowsTheChromeInOneLook)
{
    const std::optional<RuduzovaStyle> look = RuduzovaStyle::fromString(qEnvironmentVariable("VOREL_CHROME_SHOT_LOOK"));
    if (!look)
        GTEST_SKIP() << "screenshot helper";
    RuduzovaStyle::setCurrentStyle(*look);
    QFile file(root + u"/home/notes.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    auto model = makeWindow();
    PaneModel& pane = model->pane(0).active();
    ASSERT_TRUE(QTest::qWaitFor([&pane] { return !pane.isLoading(); }, vorelWaitMilliseconds(5000)));
    SearchFilter filter;
    filter.kind = SearchFilter::Kind::files;
    pane.setFilter(filter);
    pane.setSearchesSubfolders(true);

    QWidget window;
    window.setWindowTitle(u"Chrome "_s + qEnvironmentVariable("VOREL_CHROME_SHOT_LOOK"));
    window.setAutoFillBackground(true);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, RuduzovaPalette::current().surface.resolved(RuduzovaPalette::drawsDark()));
    window.setPalette(colours);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* browsing = new PaneChrome(model.get(), 0, &model->pane(0), &window);
    column->addWidget(browsing);
    auto* editing = new PaneChrome(model.get(), 0, &model->pane(0), &window);
    column->addWidget(editing);
    auto sftp = std::make_shared<Connected<SFTPModel>>();
    sftp->setServer(sftpServer());
    sftp->open(u"/home/anna/site"_s);
    column->addWidget(new SFTPAddressRow(sftp, &window));
    column->addWidget(new TerminalAddressRow(
        std::make_shared<TerminalSession>(sftpServer(), u"/var/www"_s, std::make_shared<FakeShell>()), &window));
    column->addStretch(1);
    window.resize(1100, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    qobject_cast<AddressRow*>(editing->locationRow())->addressBar()->beginEditing();
    pane.setSelection({QUrl::fromLocalFile(root + u"/home/notes.txt"_s)});
    QCoreApplication::processEvents();
    // The first bar: nothing selected (disabled buttons), Copy of the second hovered.
    editing->commandBar()->copyButton()->setAttribute(Qt::WA_UnderMouse);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(editing->commandBar()->copyButton(), &enter);
    QTest::qWait(300);
    editing->commandBar()->viewButton()->openMenu();
    QTest::qWait(8000);
}

} // namespace
