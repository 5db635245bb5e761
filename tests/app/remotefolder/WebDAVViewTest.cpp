// The WebDAV pane view: the login form bound to the model (the http warning
// and trust toggle, Log In's enabling and Return, the note), its two modes,
// and the switch to the browser.
#include "app/remotefolder/WebDAVView.h"

#include "app/remotefolder/RemoteFolderBrowser.h"

#include "tests/support/WaitUntil.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A model whose state the test sets; connecting asks (declined) or shows
// the hint, and sends nothing.
class DAVFormModel final : public WebDAVModel {
public:
    using WebDAVModel::setBusy;
    using WebDAVModel::setConnected;
    using WebDAVModel::setError;
};

// Drives a real view over a model that never gets as far as the network: no stored password is
// found, and the question before a plain http login is declined.
class WebDAVViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answers at once that no password is stored, so a password store on the machine can't
        // fill the form. The services are shared between tests, hence the reset in TearDown.
        RemoteFolderModel::services().readPassword = [](const QString&, const QString&, QObject*, const auto& answer) {
            answer(std::nullopt);
        };
        model.alertPresenter = [this](const Alert&) {
            ++alerts;
            return 1; // declined: nothing is sent
        };
    }
    void TearDown() override { RemoteFolderModel::resetServices(); }

    // May be called again within a test: the new view is built on the same model before the old
    // one is destroyed. The view has to be on screen, because isVisible() is false for children of
    // a hidden window.
    void makeView(bool dialogMode)
    {
        view = std::make_unique<WebDAVView>(&model, WebDAVView::Options{false, {}, dialogMode});
        view->resize(560, 460);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Uses key presses so that the form reacts as it does to a user. Clearing comes first, so an
    // empty address leaves the field empty.
    void typeAddress(const QString& address)
    {
        view->addressField()->selectAll();
        QTest::keyClick(view->addressField(), Qt::Key_Backspace);
        QTest::keyClicks(view->addressField(), address);
    }

    // Declared before the view, which keeps a pointer to it and so has to be destroyed first.
    DAVFormModel model;
    std::unique_ptr<WebDAVView> view;
    int alerts = 0;
};

TEST_F(WebDAVViewTest, PlainHTTPShowsTheWarningAndTurnsTrustOff)
{
    makeView(false);
    EXPECT_EQ(view->addressField()->text(), u"https://"_s) << "a new model's address";
    struct Case {
        QString address;
        bool plain;
    };
    const QList<Case> cases{
        {u"http://nas.local/dav"_s, true},   {u"HTTP://nas.local"_s, true},    {u"webdav://nas.local"_s, true},
        {u"nas.local/dav"_s, false},         {u"https://nas.local"_s, false},  {u"davs://nas.local"_s, false},
        {u"ftp://nas.local"_s, false},       {u"http://"_s, false},
    };
    for (const Case& c : cases) {
        typeAddress(c.address);
        // The model keeps the address just as typed; nas.local/dav gets no scheme added.
        EXPECT_EQ(model.server().address, c.address);
        EXPECT_EQ(view->plainWarning()->isVisible(), c.plain) << c.address.toStdString();
        EXPECT_EQ(view->trustToggle()->isEnabled(), !c.plain) << c.address.toStdString();
    }

    typeAddress(u"https://nas.local"_s);
    // Clicks near the left edge, on the box itself. The centre of a wide check box can lie beyond
    // its text, where a click does nothing.
    QTest::mouseClick(view->trustToggle(), Qt::LeftButton, {}, QPoint(8, view->trustToggle()->height() / 2));
    EXPECT_TRUE(model.server().trustsAnyCertificate);
    typeAddress(u"http://nas.local"_s);
    EXPECT_TRUE(model.server().trustsAnyCertificate) << "the stored value stays";
    EXPECT_TRUE(view->note()->text().endsWith(u"To mount it as a network share instead, choose WebDAV."_s));
}

TEST_F(WebDAVViewTest, FieldsWriteIntoTheModelAndLogInNeedsAServerURL)
{
    makeView(false);
    // Nothing typed, a scheme without a host, and a scheme that isn't WebDAV. Return is tried as
    // well, since it could bypass the disabled button.
    for (const QString& address : {u""_s, u"https://"_s, u"ftp://nas.local"_s}) {
        typeAddress(address);
        EXPECT_FALSE(view->loginButton()->isEnabled()) << address.toStdString();
        QTest::keyClick(view->addressField(), Qt::Key_Return);
        EXPECT_EQ(alerts, 0);
        EXPECT_FALSE(model.error()) << "Return does nothing while Log In is off";
    }

    // Plain http is chosen so that a login attempt shows up as a counted question.
    typeAddress(u"http://nas.local/dav"_s);
    QTest::keyClicks(view->userField(), u"ann"_s);
    QTest::keyClicks(view->passwordField(), u"secret"_s);
    QTest::keyClicks(view->startPathField(), u"/photos"_s);
    // Remembering is on at the start, so one click turns it off.
    QTest::mouseClick(view->rememberToggle(), Qt::LeftButton, {}, QPoint(8, view->rememberToggle()->height() / 2));
    EXPECT_EQ(model.server().user, u"ann"_s);
    EXPECT_EQ(model.password(), u"secret"_s);
    EXPECT_EQ(model.server().startPath, u"/photos"_s);
    EXPECT_FALSE(model.remembersPassword());
    ASSERT_TRUE(view->loginButton()->isEnabled());

    // Return presses Log In: plain http asks first (declined here).
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(model.isBusy()) << "declined: nothing is sent";

    // Busy: the spinner, Log In off; an error shows in the row.
    model.setBusy(true);
    EXPECT_TRUE(view->spinner()->isVisible());
    EXPECT_FALSE(view->loginButton()->isEnabled());
    model.setBusy(false);
    model.setError(u"The user name or password was not accepted."_s);
    EXPECT_TRUE(view->errorLabel()->isVisible());
    EXPECT_EQ(view->errorLabel()->text(), u"The user name or password was not accepted."_s);
}

TEST_F(WebDAVViewTest, UsingASiteFillsTheForm)
{
    makeView(false);
    // The other direction from typing: the model's server is replaced and the fields have to
    // follow.
    model.use(WebDAVServer{u"https://cloud.example/remote.php/dav/files/me"_s, u"me"_s, u"/Photos"_s, true});
    EXPECT_EQ(view->addressField()->text(), u"https://cloud.example/remote.php/dav/files/me"_s);
    EXPECT_EQ(view->userField()->text(), u"me"_s);
    EXPECT_EQ(view->startPathField()->text(), u"/Photos"_s);
    EXPECT_TRUE(view->trustToggle()->isChecked());
}

TEST_F(WebDAVViewTest, PaneSwitchesToTheBrowserAndDialogKeepsTheForm)
{
    makeView(false);
    EXPECT_TRUE(view->form()->isVisible());
    EXPECT_EQ(view->form()->layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    // The connected state alone makes the switch. The browser exists only while connected, so
    // disconnecting leaves browser() null and brings the form back.
    model.setConnected(true);
    ASSERT_TRUE(view->browser());
    EXPECT_TRUE(view->browser()->isVisible());
    EXPECT_FALSE(view->form()->isVisible());
    model.disconnect();
    EXPECT_FALSE(view->browser());
    EXPECT_TRUE(view->form()->isVisible());

    // The same model, disconnected again, now gets a view in dialog mode: no login row, no
    // margins, and the form stays even when connected.
    makeView(true);
    EXPECT_FALSE(view->loginRow()->isVisible());
    EXPECT_EQ(view->form()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    model.setConnected(true);
    EXPECT_FALSE(view->browser());
    EXPECT_TRUE(view->form()->isVisible());
    typeAddress(u"http://nas.local"_s);
    QTest::keyClick(view->addressField(), Qt::Key_Return);
    // Return starts no login from the dialog form, so the count is still 0.
    EXPECT_EQ(alerts, 0);
}

} // namespace
