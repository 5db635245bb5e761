// The FTP pane view: the login form bound to the model (the port rule of
// the security choice, the plain warning and trust toggle, Log In's
// enabling and Return), its two modes, and the switch to the browser.
#include "app/remotefolder/FTPView.h"

#include "app/remotefolder/RemoteFolderBrowser.h"

#include "tests/support/WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Security = FTPServer::Security;

namespace {

// A model whose state the test sets; connecting only counts.
class FormModel final : public FTPModel {
public:
    using FTPModel::setBusy;
    using FTPModel::setConnected;
    using FTPModel::setError;
};

// Holds one model and the view over it. The view is declared after the model, so it is destroyed
// first and never points to a model that is gone.
class FTPViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answers at once that no password is stored, so no test depends on the password store of
        // the machine. The services are static and outlive the test, which is why TearDown resets
        // them.
        RemoteFolderModel::services().readPassword = [](const QString&, const QString&, QObject*, const auto& answer) {
            answer(std::nullopt);
        };
        // The model's questions end here instead of in a dialog, and the count tells a test
        // whether one was asked.
        model.alertPresenter = [this](const Alert&) {
            ++alerts;
            return 1; // declined: nothing is sent
        };
    }
    void TearDown() override { RemoteFolderModel::resetServices(); }

    // May be called again within a test: the new view is built over the same model before the old
    // one goes, so the model's state carries over. Visibility checks and typed keys need a shown
    // window, hence the wait.
    void makeView(bool dialogMode)
    {
        view = std::make_unique<FTPView>(&model, FTPView::Options{false, {}, dialogMode});
        view->resize(500, 420);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Acts as a user's choice. Qt does not send activated when the index is set from code, so the
    // signal is sent by hand, after the index, for slots that read the current item.
    void choose(Security security)
    {
        QComboBox* choice = view->securityChoice();
        const int index = choice->findData(int(security));
        choice->setCurrentIndex(index);
        Q_EMIT choice->activated(index);
    }

    FormModel model;
    std::unique_ptr<FTPView> view;
    int alerts = 0;
};

TEST_F(FTPViewTest, SecurityMovesOnlyADefaultPort)
{
    struct Case {
        int port;
        Security from;
        Security to;
        int expected;
    };
    // The port moves only when it is the default of the security being left. 21 with explicit TLS
    // becomes 990 for implicit TLS, but 990 with explicit TLS stays 990, because it is not that
    // mode's default. 2121 is nobody's default and never moves. Explicit TLS and plain share 21.
    const QList<Case> cases{
        {21, Security::explicitTLS, Security::implicitTLS, 990}, {990, Security::implicitTLS, Security::explicitTLS, 21},
        {21, Security::explicitTLS, Security::plain, 21},        {990, Security::explicitTLS, Security::plain, 990},
        {2121, Security::explicitTLS, Security::implicitTLS, 2121}, {2121, Security::implicitTLS, Security::plain, 2121},
    };
    for (const Case& c : cases) {
        FTPServer server;
        server.security = c.from;
        server.port = c.port;
        EXPECT_EQ(FTPView::withSecurity(server, c.to).port, c.expected) << c.port;
    }

    // Through the form: the typed port reaches the model and survives a switch.
    makeView(false);
    choose(Security::implicitTLS);
    EXPECT_EQ(model.server().port, 990);
    // Checked besides the model, because a port changed by the rule also has to show in the field.
    EXPECT_EQ(view->portField()->value(), 990);
    choose(Security::explicitTLS);
    EXPECT_EQ(model.server().port, 21);
    // Without this the digits would be added to the 21 already in the field.
    view->portField()->selectAll();
    QTest::keyClicks(view->portField(), u"2121"_s);
    EXPECT_EQ(model.server().port, 2121);
    choose(Security::implicitTLS);
    EXPECT_EQ(model.server().port, 2121);
}

TEST_F(FTPViewTest, PlainShowsTheWarningAndTurnsTrustOff)
{
    makeView(false);
    // Trust is turned on first, while the toggle can still be clicked, so that there is a stored
    // value for plain to leave alone.
    QTest::mouseClick(view->trustToggle(), Qt::LeftButton);
    EXPECT_TRUE(model.server().trustsAnyCertificate);
    EXPECT_FALSE(view->plainWarning()->isVisible());
    choose(Security::plain);
    EXPECT_TRUE(view->plainWarning()->isVisible());
    EXPECT_FALSE(view->trustToggle()->isEnabled());
    EXPECT_TRUE(model.server().trustsAnyCertificate) << "the stored value stays";
    choose(Security::explicitTLS);
    EXPECT_FALSE(view->plainWarning()->isVisible());
    EXPECT_TRUE(view->trustToggle()->isEnabled());
}

TEST_F(FTPViewTest, FieldsWriteIntoTheModelAndLogInNeedsAHost)
{
    makeView(false);
    // Spaces alone are not a host. Return has to keep to the same rule as the button, so it must
    // not start a login either.
    QTest::keyClicks(view->hostField(), u"   "_s);
    EXPECT_FALSE(view->loginButton()->isEnabled());
    QTest::keyClick(view->hostField(), Qt::Key_Return);
    EXPECT_FALSE(model.isBusy());

    // Removes the spaces, which would otherwise stay in front of the typed host.
    view->hostField()->clear();
    QTest::keyClicks(view->hostField(), u"ftp.example"_s);
    QTest::keyClicks(view->userField(), u"ann"_s);
    QTest::keyClicks(view->passwordField(), u"secret"_s);
    QTest::keyClicks(view->startPathField(), u"/pub"_s);
    // Remembering is on at the start, so this one click turns it off.
    QTest::mouseClick(view->rememberToggle(), Qt::LeftButton);
    EXPECT_EQ(model.server().host, u"ftp.example"_s);
    EXPECT_EQ(model.server().user, u"ann"_s);
    EXPECT_EQ(model.password(), u"secret"_s);
    EXPECT_EQ(model.server().startPath, u"/pub"_s);
    EXPECT_FALSE(model.remembersPassword());
    EXPECT_TRUE(view->loginButton()->isEnabled());

    // Return presses Log In: a plain site asks first (declined here).
    choose(Security::plain);
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    EXPECT_EQ(alerts, 1);

    // Busy: the spinner, Log In off; an error shows in the row.
    model.setBusy(true);
    EXPECT_TRUE(view->spinner()->isVisible());
    EXPECT_FALSE(view->loginButton()->isEnabled());
    model.setBusy(false);
    model.setError(u"The user name or password was not accepted."_s);
    EXPECT_TRUE(view->errorLabel()->isVisible());
    EXPECT_EQ(view->errorLabel()->text(), u"The user name or password was not accepted."_s);
    EXPECT_FALSE(view->spinner()->isVisible());
}

TEST_F(FTPViewTest, PaneSwitchesToTheBrowserAndDialogKeepsTheForm)
{
    makeView(false);
    EXPECT_TRUE(view->form()->isVisible());
    EXPECT_EQ(view->form()->layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    model.setConnected(true);
    ASSERT_TRUE(view->browser());
    EXPECT_TRUE(view->browser()->isVisible());
    EXPECT_FALSE(view->form()->isVisible());
    model.disconnect();
    // The browser is there only while the pane is connected, so a pointer to it must not be kept
    // across a disconnect.
    EXPECT_FALSE(view->browser());
    EXPECT_TRUE(view->form()->isVisible());

    // The model was disconnected above, so the dialog's view begins without a connection and the
    // one made below is what it has to ignore.
    makeView(true);
    EXPECT_FALSE(view->loginRow()->isVisible());
    EXPECT_EQ(view->form()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    model.setConnected(true);
    EXPECT_FALSE(view->browser());
    EXPECT_TRUE(view->form()->isVisible());
    // A host is typed first, because an empty one would stop Return by itself and the check would
    // show nothing.
    QTest::keyClicks(view->hostField(), u"h"_s);
    QTest::keyClick(view->hostField(), Qt::Key_Return);
    EXPECT_EQ(alerts, 0);
}

} // namespace
