// The mounting WebDAV kind of the Add Server dialog, driven as a user drives
// it in an explorer window: the kind chosen with the keyboard, the address
// typed, Log In clicked; gvfs (on a session bus of the test's own) asks for
// the password and, over https, about the server's self-signed certificate,
// and our dialogs answer. Against the project's WebDAV server
// (tests/servers/webdav, basic authentication).
#include "app/addserver/AddServerView.h"
#include "app/addserver/views/AddServerDialog.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/network/ConnectToServerModel.h"
#include "app/network/ConnectToServerView.h"
#include "app/network/NetworkMounter.h"
#include "app/network/ServerPasswordDialog.h"
#include "app/platform/ToolWindows.h"
#include "app/shell/AppCoordinator.h"
#include "app/window/RuduzovaWindowController.h"
#include "core/network/NetworkVolumes.h"
#include "core/platform/AppPaths.h"

#include "tests/support/PrivateGvfs.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A key that the server settings lack gives an empty string, not a failure.
QString webdav(const char* key)
{
    return TestServers::value(u"webdav"_s, QString::fromLatin1(key)).value_or(QString());
}

// Returns the first visible top-level window of type T, or null. Hidden ones are skipped, because
// a dialog that was closed may still exist for a while before it is deleted.
template <typename T>
T* shownWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(top); found && found->isVisible())
            return found;
    return nullptr;
}

template <typename T>
T* waitForWindow()
{
    T* found = nullptr;
    // qWaitFor() runs the event loop between tries, which lets the dialog appear at all. The
    // condition stores what it finds, so the window is not looked up a second time; after the time
    // limit the result is null.
    return QTest::qWaitFor([&] { return (found = shownWindow<T>()) != nullptr; }, vorelWaitMilliseconds(30000))
               ? found
               : nullptr;
}

// Runs the event loop as the application's own loop runs while a user reads
// a question (exec, which lets GLib's idle callbacks have their turn between
// Qt's timers) until a GLib idle callback has run: whatever the program left
// for an idle moment has run by then too.
bool letTheLoopGoIdle()
{
    QEventLoop loop;
    bool ran = false;
    // g_idle_add_full() takes a plain function pointer, so its lambda cannot capture and gets its
    // two pointers through this struct. They point to locals of this function, so the callback
    // must not run after it returns.
    struct Idle {
        QEventLoop* loop;
        bool* ran;
    } idle{&loop, &ran};
    const guint source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
            auto* idle = static_cast<Idle*>(data);
            *idle->ran = true;
            idle->loop->quit();
            return gboolean(G_SOURCE_REMOVE);
        },
        &idle, nullptr);
    // Ends the wait if the idle callback does not come; ran is then still false and the function
    // reports failure.
    QTimer::singleShot(vorelWaitMilliseconds(10000), &loop, &QEventLoop::quit);
    loop.exec();
    // The callback removes its own source when it runs, so the id is valid here only if it has not
    // run. Left in place, it would later write through pointers into a stack frame that is gone.
    if (!ran)
        g_source_remove(source);
    return ran;
}

// Works like a user's hands: the click gives the focus and Ctrl+A selects what is there, so the
// typed text replaces it instead of being added.
void typeInto(QLineEdit* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

} // namespace

TEST(AddServerMountIntegrationTest, TheMountingWebDAVKindAsksThroughOurDialogs)
{
    VOREL_REQUIRE_SERVER("webdav");
    // Declared before the coordinator and so destroyed after it: the windows are gone before the
    // private gvfs is.
    PrivateGvfs gvfs;
    if (!gvfs.ready())
        GTEST_SKIP() << gvfs.reason();
    QDir().mkpath(AppPaths::appSupport());
    AddServerDialog::installMaker();
    AppCoordinator coordinator;
    RuduzovaWindowController* window = coordinator.makeRuduzovaWindow();
    ASSERT_NE(window, nullptr);
    window->showAndActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    // The address the pane opens with. Every case starts from it again, so a share shown at the
    // end of a case can only come from that case's login.
    const QUrl home = window->model().pane(window->model().focusedPaneIndex()).active().url();

    const QString user = webdav("VOREL_WEBDAV_USER");
    const QString password = webdav("VOREL_WEBDAV_PASSWORD");
    // What the simulated user does with the questions. Refusing the certificate ends the case
    // before any sign-in, while password also accepts the certificate when one is asked about.
    enum class Answer { password, wrongPasswordFirst, cancelSignIn, refuseCertificate };
    const struct {
        const char* name;
        bool https;
        bool userInAddress;
        Answer answer;
    } cases[] = {
        {"http, the user in the address, a wrong password first", false, true, Answer::wrongPasswordFirst},
        {"http, name and password asked", false, false, Answer::password},
        {"http, the sign-in cancelled", false, false, Answer::cancelSignIn},
        {"https, the certificate accepted, then the sign-in", true, false, Answer::password},
        {"https, the certificate turned down", true, false, Answer::refuseCertificate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->model().pane(window->model().focusedPaneIndex()).active().navigate(home, QSet<QString>{});
        // Opens on another kind on purpose, so that choosing WebDAV below is a real change.
        coordinator.showAddServer(u"sftp"_s, window);
        QWidget* tool = ToolWindows::window(u"addserver"_s);
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tool));
        // A QPointer, since closing may delete the dialog; the wait after the close button accepts
        // either that or a hidden window.
        QPointer<AddServerDialog> dialog = tool->findChild<AddServerDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->kindPopup()->setFocus();
        // Typing into a focused combo box picks the entry that begins with those letters. The
        // check on the model then shows that the choice went further than the widget.
        QTest::keyClicks(dialog->kindPopup(), u"WebDAV"_s);
        ASSERT_EQ(dialog->model().kind(), AddServerKind::webdav);
        // Fetched after the kind was changed, because the form belongs to the kind; a form of
        // another type makes the cast return null.
        auto* form = qobject_cast<ConnectToServerView*>(dialog->form());
        ASSERT_NE(form, nullptr);
        // A user name stands before the host with an @ between them. Whether it is there decides
        // if the sign-in dialog later shows a field for the name.
        const QString address = (c.https ? u"https://"_s : u"http://"_s) + (c.userInAddress ? user + u'@' : QString())
                              + u"127.0.0.1:"_s
                              + webdav(c.https ? "VOREL_WEBDAV_HTTPS_PORT" : "VOREL_WEBDAV_HTTP_PORT")
                              + webdav("VOREL_WEBDAV_PATH") + u'/';
        typeInto(form->addressField(), address);
        ASSERT_TRUE(dialog->logInButton()->isEnabled());
        QTest::mouseClick(dialog->logInButton(), Qt::LeftButton);

        if (c.https) {
            QPointer<QMessageBox> question = waitForWindow<QMessageBox>();
            ASSERT_NE(question, nullptr) << "the certificate question did not appear: "
                                         << form->errorLabel()->text().toStdString();
            // Lets pending idle work run before the question is answered. A question that closes
            // itself in that time is caught by the next check, which tests the QPointer for null
            // before using it.
            ASSERT_TRUE(letTheLoopGoIdle());
            ASSERT_TRUE(question && question->isVisible())
                << "the question went unanswered: " << form->errorLabel()->text().toStdString();
            EXPECT_FALSE(question->windowTitle().contains(u'\u23CE')) << "named by its first line, not all of it";
            const QList<QAbstractButton*> choices = question->buttons();
            // Has to be fatal, as at(1) below needs a second button.
            ASSERT_EQ(choices.size(), 2);
            // The first choice trusts the certificate, the second does not.
            QTest::mouseClick(choices.at(c.answer == Answer::refuseCertificate ? 1 : 0), Qt::LeftButton);
        }
        if (c.answer != Answer::refuseCertificate) {
            QPointer<ServerPasswordDialog> signIn = waitForWindow<ServerPasswordDialog>();
            ASSERT_NE(signIn, nullptr) << "the sign-in dialog did not appear: "
                                       << form->errorLabel()->text().toStdString();
            ASSERT_TRUE(letTheLoopGoIdle());
            ASSERT_TRUE(signIn && signIn->isVisible())
                << "the sign-in went unanswered: " << form->errorLabel()->text().toStdString();
            // Compares two truth values: the field must be missing exactly when the address
            // already holds the user.
            EXPECT_EQ(signIn->userField() == nullptr, c.userInAddress) << "asks for a name only when none was given";
            EXPECT_EQ(signIn->refusalLabel(), nullptr);
            if (c.answer == Answer::cancelSignIn) {
                QTest::mouseClick(signIn->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            } else {
                if (signIn->userField())
                    typeInto(signIn->userField(), user);
                // Only the first answer is wrong; the second round below types the real password.
                // The name was in the address in that case, so the password is the one thing to
                // type.
                typeInto(signIn->passwordField(), c.answer == Answer::wrongPasswordFirst ? u"not it"_s : password);
                QTest::mouseClick(signIn->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            }
            if (c.answer == Answer::wrongPasswordFirst) {
                // The server refused it: asked again, saying so.
                VOREL_WAIT_UNTIL(shownWindow<ServerPasswordDialog>() && shownWindow<ServerPasswordDialog>() != signIn,
                                 30000);
                // The wait above asked for a dialog other than the first one, so this is the
                // second question and not the old window on its way out. If the first is already
                // deleted, its QPointer is null and any visible dialog counts as new.
                signIn = shownWindow<ServerPasswordDialog>();
                ASSERT_TRUE(letTheLoopGoIdle());
                ASSERT_TRUE(signIn && signIn->isVisible()) << form->errorLabel()->text().toStdString();
                // The label exists only when a sign-in was refused; on the first question it was
                // null.
                ASSERT_NE(signIn->refusalLabel(), nullptr);
                EXPECT_EQ(signIn->refusalLabel()->text(), u"The user name or password was not accepted."_s);
                typeInto(signIn->passwordField(), password);
                QTest::mouseClick(signIn->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            }
        }

        if (c.answer == Answer::cancelSignIn || c.answer == Answer::refuseCertificate) {
            // Turned down by the user: no message, the dialog stays for another try.
            VOREL_WAIT_UNTIL(!dialog->model().isBusy(), 30000);
            EXPECT_TRUE(tool->isVisible());
            // isHidden() asks about the label itself, and not whether the windows around it are on
            // screen.
            EXPECT_TRUE(form->errorLabel()->isHidden()) << form->errorLabel()->text().toStdString();
            EXPECT_TRUE(dialog->logInButton()->isEnabled());
            QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
            VOREL_WAIT_UNTIL(dialog.isNull() || !tool->isVisible(), 10000);
            // Nothing was mounted, so the checks on the share and the unmounting do not apply.
            continue;
        }

        // Mounted: the dialog closes and the window's pane shows the share.
        VOREL_WAIT_UNTIL(!tool->isVisible() || !form->errorLabel()->isHidden(), 60000);
        // The wait ends on success or on an error text, so a failed login does not use up the
        // whole minute. The label is read for the message only if this check fails, when the
        // window is still open.
        ASSERT_FALSE(tool->isVisible()) << form->errorLabel()->text().toStdString();
        const QUrl shown = window->model().pane(window->model().focusedPaneIndex()).active().url();
        // gvfs shows its mounts as folders below gvfs in the runtime folder. A path there proves
        // that the private instance did the mounting and that the pane went to the result.
        EXPECT_TRUE(shown.toLocalFile().startsWith(gvfs.runtime() + u"/gvfs/"_s)) << shown.toString().toStdString();
        EXPECT_TRUE(QDir(shown.toLocalFile()).exists());
        EXPECT_TRUE(NetworkVolumes::shared().isOnShare(shown));

        // Unmounted again, so that the next case signs in afresh.
        window->model().pane(window->model().focusedPaneIndex()).active().navigate(home, QSet<QString>{});
        bool unmounted = false;
        // The callback writes to a local by reference, so the wait that follows must see it run
        // before this round of the loop ends.
        NetworkMounter::unmount(shown, [&] { unmounted = true; });
        VOREL_WAIT_UNTIL(unmounted, 30000);
        // The volume list is waited for separately from the callback, so that the next case does
        // not start while the old share is still listed.
        VOREL_WAIT_UNTIL(!NetworkVolumes::shared().isOnShare(shown), 30000);
    }
}
