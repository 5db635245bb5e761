// The bucket browser view and its connect form over a model connected to a
// scripted bucket (or not connected): the form's fields, enabling and recent
// connections, the toolbar, the footer, the transfer row and the sheets,
// driven by real key and mouse events.
#include "app/objectstore/views/ObjectStoreView.h"

#include "app/objectstore/ObjectStoreRecents.h"
#include "app/objectstore/views/ObjectStoreConnectForm.h"
#include "app/objectstore/views/ObjectStoreTableView.h"
#include "app/sftp/RemoteStatusBar.h"
#include "app/sftp/SFTPNameSheet.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedBucket.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Nothing is connected up front: the toolbar and sheet tests connect `model` themselves, the
// dialog test leaves it unconnected, and the two form tests use models of their own.
class ObjectStoreViewTest : public ::testing::Test {
protected:
    // Takes the model as a parameter so that a test can pass its own. The view keeps a pointer to
    // it, so the model has to be declared before the view.
    std::unique_ptr<ObjectStoreView> makeView(ObjectStoreModel& shown, ObjectStoreView::Options options = {})
    {
        // Only fills a gap: a test that passes its own onDisconnect keeps it, and the counter then
        // stays untouched.
        if (!options.onDisconnect)
            options.onDisconnect = [this] { ++disconnects; };
        auto view = std::make_unique<ObjectStoreView>(&shown, options);
        view->resize(760, 560);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Replaces the field's text with key events alone. Selecting everything and pressing Backspace
    // empties it first, so "draft" typed over "   " ends as "draft".
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // One string per row, such as "logs (S3) | AWSKEY", so a single comparison covers the rows,
    // their order and both labels.
    static QStringList rowTexts(const ObjectStoreConnectForm& form)
    {
        QStringList texts;
        for (QWidget* row : form.recentRows())
            texts.append(row->findChild<QLabel*>(u"recentName"_s)->text() + u" | "_s
                         + row->findChild<QLabel*>(u"recentDetail"_s)->text());
        return texts;
    }

    // Watches the fixture's model only; the recent connections test waits on its own model
    // separately.
    void waitIdle() { VOREL_WAIT_UNTIL(!model.isBusy(), 30000); }

    ScriptedBucket bucket;
    ObjectStoreModel model;
    int disconnects = 0;
};

TEST_F(ObjectStoreViewTest, ConnectWaitsForTheFieldsOfTheFlavour)
{
    // Holds just what differs between cases; bucket, access key and secret are typed the same way
    // in all of them.
    struct Case {
        const char* what;
        ObjectStoreFlavor flavor{};
        bool advanced{};
        QString endpoint{};
        QString accountID{};
        bool enabled{};
    };
    // The first two cases differ only in the toggle: an empty endpoint is no obstacle while the
    // section is closed, and blocks connecting once it is open.
    const Case cases[] = {
        {"s3 with the advanced section closed ignores the endpoint", ObjectStoreFlavor::s3, false, {}, {}, true},
        {"s3 with it open needs the endpoint", ObjectStoreFlavor::s3, true, {}, {}, false},
        {"s3 with it open and an endpoint", ObjectStoreFlavor::s3, true, u"https://s.example"_s, {}, true},
        {"r2 needs the account", ObjectStoreFlavor::r2, false, {}, {}, false},
        {"r2 with the account", ObjectStoreFlavor::r2, false, {}, u"acc"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model and form for each case, so neither text nor the open section carries over.
        // The form is declared second and so goes first.
        ObjectStoreModel fresh;
        ObjectStoreConnectForm form(&fresh, c.flavor, false);
        form.show();
        EXPECT_FALSE(form.connectButton()->isEnabled());
        // A field that the flavour lacks is a null pointer. The cases respect this: only s3 ones
        // open the advanced section, and only r2 ones give an account.
        EXPECT_EQ(form.regionField() != nullptr, c.flavor == ObjectStoreFlavor::s3);
        EXPECT_EQ(form.advancedToggle() != nullptr, c.flavor == ObjectStoreFlavor::s3);
        EXPECT_EQ(form.accountIDField() != nullptr, c.flavor == ObjectStoreFlavor::r2);
        type(form.bucketField(), u"media"_s);
        type(form.accessKeyField(), u"AK"_s);
        EXPECT_FALSE(form.connectButton()->isEnabled()) << "no secret yet";
        // Typed last of the three, so the check above has the secret as the one thing still
        // needed.
        type(form.secretField(), u"secret"_s);
        EXPECT_EQ(form.secretField()->echoMode(), QLineEdit::Password);
        if (c.advanced) {
            QTest::mouseClick(form.advancedToggle(), Qt::LeftButton);
            EXPECT_TRUE(fresh.advancedEndpoint());
            // isVisibleTo asks whether the field would show along with the form, so it also works
            // for the form further down, which is never shown.
            EXPECT_TRUE(form.endpointField()->isVisibleTo(&form));
        }
        if (!c.endpoint.isEmpty())
            type(form.endpointField(), c.endpoint);
        if (!c.accountID.isEmpty())
            type(form.accountIDField(), c.accountID);
        EXPECT_EQ(form.connectButton()->isEnabled(), c.enabled);
        EXPECT_EQ(fresh.form().bucket, u"media"_s);
        EXPECT_EQ(fresh.form().secret, u"secret"_s);
    }

    // A region from the menu replaces whatever the field held.
    ObjectStoreModel fresh;
    ObjectStoreConnectForm form(&fresh, ObjectStoreFlavor::s3, false);
    EXPECT_EQ(form.regionsButton()->width(), ObjectStoreConnectForm::regionsMenuWidth);
    QStringList codes;
    for (QAction* item : form.regionsButton()->menu()->actions())
        codes.append(item->text());
    EXPECT_EQ(codes, ObjectStoreConnectForm::commonRegions());
    EXPECT_EQ(codes.size(), 17);
    // Puts other text in the field first, so the check proves replacement and not just filling an
    // empty field.
    type(form.regionField(), u"somewhere-1"_s);
    // Triggers the menu entry directly, found by its code, with no popup to open. The choice must
    // reach both the model and the visible field.
    form.regionsButton()->menu()->actions().at(codes.indexOf(u"eu-central-1"_s))->trigger();
    EXPECT_EQ(fresh.form().region, u"eu-central-1"_s);
    EXPECT_EQ(form.regionField()->text(), u"eu-central-1"_s);
    EXPECT_FALSE(form.endpointField()->isVisibleTo(&form));
}

TEST_F(ObjectStoreViewTest, RecentConnectionsAreTheFlavoursAndAClickFillsOrConnects)
{
    // The one recent that can really connect: it points at the scripted bucket, has a stored
    // secret, and opens at photos/. The next one differs in its access key and has no secret.
    const ObjectStoreConfig custom = ObjectStoreConfig::custom(QUrl(bucket.endpoint()), u"us-east-1"_s, u"media"_s,
                                                               u"AK"_s, u"photos/"_s);
    const ObjectStoreConfig noSecret = ObjectStoreConfig::custom(QUrl(bucket.endpoint()), u"us-east-1"_s,
                                                                 u"media"_s, u"OTHER"_s, QString());
    const ObjectStoreConfig aws = ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"logs"_s, u"AWSKEY"_s, QString());
    const ObjectStoreConfig r2 = ObjectStoreConfig::cloudflareR2(u"acc"_s, u"backups"_s, u"R2KEY"_s, QString());
    ObjectStoreRecents::save({custom, r2, noSecret, aws});
    bucket.keyring.insert(ObjectStoreKeychain::account(custom), u"secret"_s);
    bucket.setFolders({u"photos/"_s});

    ObjectStoreModel recentModel;
    ObjectStoreConnectForm r2Form(&recentModel, ObjectStoreFlavor::r2, false);
    EXPECT_EQ(rowTexts(r2Form), QStringList{u"backups (R2) | R2KEY"_s});
    // The last argument is dialog mode: although three s3 recents are saved, it shows none of them
    // and has no Connect button.
    ObjectStoreConnectForm dialogForm(&recentModel, ObjectStoreFlavor::s3, true);
    EXPECT_TRUE(dialogForm.recentRows().isEmpty());
    EXPECT_EQ(dialogForm.connectButton(), nullptr);

    auto view = makeView(recentModel);
    ObjectStoreConnectForm& form = *view->connectForm();
    // Fatal because rows 0 to 2 are clicked by number below. A prefix follows the access key after
    // two spaces; without one the key stands alone.
    ASSERT_EQ(rowTexts(form), (QStringList{u"media (127.0.0.1) | AK  photos/"_s, u"media (127.0.0.1) | OTHER"_s, u"logs (S3) | AWSKEY"_s}));
    EXPECT_TRUE(form.recentHeader()->isVisible());
    // Fetches the rows on each call and so keeps no pointer to one. The point is in the row's own
    // coordinates, as mouseClick expects.
    const auto rowCentre = [&form](int row) { return form.recentRows().at(row)->rect().center(); };

    // One click fills the form and opens or closes the advanced section.
    QTest::mouseClick(form.recentRows().at(2), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(recentModel.form().bucket, u"logs"_s);
    EXPECT_FALSE(recentModel.advancedEndpoint());
    QTest::mouseClick(form.recentRows().at(0), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_TRUE(recentModel.advancedEndpoint());
    EXPECT_TRUE(form.advancedToggle()->isChecked());
    EXPECT_EQ(form.secretField()->text(), u"secret"_s);
    EXPECT_FALSE(recentModel.isBusy()) << "a single click never connects";

    // Two clicks without a stored secret only fill the form.
    QTest::mouseDClick(form.recentRows().at(1), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_FALSE(recentModel.isBusy());
    EXPECT_EQ(recentModel.form().accessKeyID, u"OTHER"_s);
    EXPECT_TRUE(recentModel.form().secret.isEmpty());
    EXPECT_FALSE(form.connectButton()->isEnabled());

    // Two clicks with one connect.
    QTest::mouseDClick(form.recentRows().at(0), Qt::LeftButton, {}, rowCentre(0));
    // Read right after the double click: connecting has to start while the event is handled.
    EXPECT_TRUE(recentModel.isBusy());
    VOREL_WAIT_UNTIL(!recentModel.isBusy(), 30000);
    ASSERT_TRUE(recentModel.isConnected()) << recentModel.error().value_or(QString()).toStdString();
    EXPECT_EQ(recentModel.prefix(), u"photos/"_s);
    EXPECT_TRUE(view->browser()->isVisible());
    EXPECT_FALSE(view->formScroll()->isVisible());

    // Forget drops the row and its secret.
    QTest::mouseClick(view->disconnectButton(), Qt::LeftButton);
    EXPECT_EQ(disconnects, 1);
    // `form` was taken before connecting and is used again from here on, so the view has to keep
    // the same form object while the browser is showing.
    ASSERT_TRUE(view->formScroll()->isVisible());
    auto* forget = form.recentRows().at(0)->findChild<QToolButton*>(u"forget"_s);
    EXPECT_EQ(forget->toolTip(), u"Remove this connection and its saved secret key"_s);
    QTest::mouseClick(forget, Qt::LeftButton);
    // The stored secret has to go along with the row, as the button's tooltip says.
    EXPECT_FALSE(bucket.keyring.contains(ObjectStoreKeychain::account(custom)));
    EXPECT_EQ(rowTexts(form), (QStringList{u"media (127.0.0.1) | OTHER"_s, u"logs (S3) | AWSKEY"_s}));
}

TEST_F(ObjectStoreViewTest, TheToolbarAndFooterFollowTheModel)
{
    bucket.setFolders({u"photos/"_s, u"photos/2024/"_s, u"slow/"_s});
    bucket.setObjects({{u"photos/2024/a.jpg"_s, {"a", {}}}, {u"photos/2024/b.jpg"_s, {"b", {}}}});
    // Keeps a listing of slow/ pending, so that Cancel can be clicked while the model is still
    // busy.
    bucket.setHanging(u"slow/"_s);
    ASSERT_TRUE(bucket.connect(model));
    auto view = makeView(model);
    RemoteStatusBar* footer = view->statusFooter();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(view->locationLabel()->text(), u"media"_s);
    EXPECT_FALSE(view->upButton()->isEnabled()) << "at the top";

    // The checks up to waitIdle run while the listing is under way. Up, Refresh and New Folder are
    // off then, but Disconnect stays on as a way out.
    model.go(u"photos/2024/"_s);
    EXPECT_TRUE(footer->spinner()->isVisible());
    EXPECT_TRUE(footer->cancelButton()->isVisible());
    EXPECT_EQ(footer->messageText(), u"Loading…"_s);
    EXPECT_FALSE(view->upButton()->isEnabled()) << "while listing";
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    EXPECT_FALSE(view->newFolderButton()->isEnabled());
    EXPECT_TRUE(view->disconnectButton()->isEnabled());
    waitIdle();
    EXPECT_EQ(view->locationLabel()->text(), u"media / photos / 2024"_s);
    // Empty parts are dropped: "a//b/" splits into "a", an empty part, "b" and another empty part,
    // and two names remain.
    EXPECT_EQ(ObjectStoreView::locationTitle(u"media"_s, u"a//b/"_s), u"media / a / b"_s);
    EXPECT_TRUE(view->upButton()->isEnabled());
    EXPECT_FALSE(footer->spinner()->isVisible());
    EXPECT_EQ(footer->messageText(), u"2 items"_s) << "counted as in every server pane";

    // Refresh at the same prefix adds nothing to the history.
    const QStringList back = model.backStack();
    // The history was copied before the click, so a refresh that pushed photos/2024/ again would
    // show as a longer list.
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(model.backStack(), back);

    // Transfers: upload needs the other side, download a selection.
    EXPECT_FALSE(view->uploadButton()->isEnabled());
    EXPECT_EQ(view->uploadButton()->toolTip(),
              u"Split the window with a folder on the other side to upload its selection."_s);
    view->setCanUploadSelection(true);
    EXPECT_TRUE(view->uploadButton()->isEnabled());
    EXPECT_TRUE(view->uploadButton()->toolTip().isEmpty());
    EXPECT_FALSE(view->downloadButton()->isEnabled());
    // Row 0 is a.jpg; selecting it is all that Download was waiting for.
    QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {},
                      view->table()->visualRect(view->table()->model()->index(0, 0)).center());
    EXPECT_TRUE(view->downloadButton()->isEnabled());

    // Cancel during a listing keeps the rows and says so.
    const QList<ObjectStoreEntry> rows = view->table()->rows();
    model.go(u"slow/"_s);
    // The selection and the upload flag were both set above, so the running listing is what turns
    // the two buttons off.
    EXPECT_FALSE(view->downloadButton()->isEnabled());
    EXPECT_FALSE(view->uploadButton()->isEnabled());
    QTest::mouseClick(footer->cancelButton(), Qt::LeftButton);
    // No wait here: Cancel must end the busy state at once, since the pending listing will not end
    // by itself.
    EXPECT_FALSE(model.isBusy());
    EXPECT_FALSE(footer->spinner()->isVisible());
    EXPECT_FALSE(footer->cancelButton()->isVisible());
    EXPECT_EQ(footer->messageText(), u"Cancelled"_s);
    EXPECT_FALSE(footer->showsError());
    EXPECT_EQ(view->table()->rows(), rows);
    EXPECT_EQ(view->locationLabel()->text(), u"media / photos / 2024"_s);

    // An error shows in red in place of every status, "Cancelled" included,
    // until the next operation starts.
    bucket.setFailing(true);
    QTest::mouseClick(view->upButton(), Qt::LeftButton);
    waitIdle();
    EXPECT_TRUE(footer->showsError());
    EXPECT_EQ(footer->messageText(), u"The storage service answered with an error (500): ?"_s);
    bucket.setFailing(false);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    // Checked before the refresh finishes: starting an operation is what clears the error, not its
    // success.
    EXPECT_FALSE(footer->showsError());
    EXPECT_EQ(footer->messageText(), u"Loading…"_s);
    waitIdle();
}

TEST_F(ObjectStoreViewTest, TheSheetsWaitForAValidName)
{
    bucket.setFolders({u"docs/"_s});
    bucket.setObjects({{u"report.pdf"_s, {"pdf", {}}}});
    ASSERT_TRUE(bucket.connect(model));
    auto view = makeView(model);

    QTest::mouseClick(view->newFolderButton(), Qt::LeftButton);
    SFTPNameSheet* sheet = view->newFolderSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), SFTPNameSheet::sheetWidth);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    struct Name {
        QString typed{};
        bool accepted{};
    };
    // A name with blanks around it is accepted, while one of nothing but blanks is refused.
    // "draft" comes last because it is the text left in the field when Escape closes the sheet.
    const Name names[] = {{u"  new  "_s, true}, {u"a/b"_s, false}, {u"."_s, false},
                          {u".."_s, false},     {u"   "_s, false}, {u"draft"_s, true}};
    for (const Name& name : names) {
        type(sheet->field(), name.typed);
        EXPECT_EQ(sheet->confirmButton()->isEnabled(), name.accepted) << name.typed.toStdString();
    }
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    EXPECT_FALSE(view->showsNewFolder());
    EXPECT_EQ(view->newFolderName(), u"draft"_s) << "Cancel keeps the typed name";

    QTest::mouseClick(view->newFolderButton(), Qt::LeftButton);
    // Fetched again after reopening, so that the pointer from the first sheet is not used past its
    // life.
    sheet = view->newFolderSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field()->text(), u"draft"_s);
    type(sheet->field(), u"  new  "_s);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    // The kept name is dropped on confirming, before the folder has been made; only cancelling
    // preserves it.
    EXPECT_TRUE(view->newFolderName().isEmpty());
    waitIdle();
    // GoogleTest evaluates the streamed part only when the check fails, so the error is read only
    // when there is one.
    ASSERT_EQ(model.error(), std::nullopt) << model.error()->toStdString();
    QStringList keys;
    for (const ObjectStoreEntry& entry : view->table()->rows())
        keys.append(entry.key);
    // The blanks around "  new  " are trimmed and a slash is added, which gives the key "new/",
    // sorted among the folders ahead of the file.
    EXPECT_EQ(keys, (QStringList{u"docs/"_s, u"new/"_s, u"report.pdf"_s}));

    // The rename sheet starts with the entry's name.
    const ObjectStoreEntry report = view->table()->rows().at(2);
    // Called directly, without going through the table's menu; row 2 is report.pdf, as the key
    // list above shows.
    view->beginRename(report);
    ASSERT_NE(view->renameSheet(), nullptr);
    EXPECT_EQ(view->renameSheet()->field()->text(), u"report.pdf"_s);
    EXPECT_EQ(view->renameSheet()->windowTitle(), u"Rename “report.pdf”"_s);
    type(view->renameSheet()->field(), u".."_s);
    EXPECT_FALSE(view->renameSheet()->confirmButton()->isEnabled());
    QTest::mouseClick(view->renameSheet()->cancelButton(), Qt::LeftButton);
    // Cancelling must also clear the entry being renamed, not just close the sheet.
    EXPECT_EQ(view->renaming(), std::nullopt);
}

TEST_F(ObjectStoreViewTest, TheDialogShowsTheFormAlone)
{
    // canUploadSelection is set even though a dialog has no browser, and the form must still stand
    // alone. r2 is chosen so that the account field proves that the flavour option reached the
    // form.
    ObjectStoreView::Options options;
    options.dialogMode = true;
    options.flavor = ObjectStoreFlavor::r2;
    options.canUploadSelection = true;
    auto view = makeView(model, options);
    EXPECT_EQ(view->statusFooter(), nullptr);
    EXPECT_EQ(view->connectForm()->connectButton(), nullptr);
    EXPECT_TRUE(view->connectForm()->recentRows().isEmpty());
    EXPECT_NE(view->connectForm()->accountIDField(), nullptr);
    // Maps the form area's top left corner into the view; any margin around it would make the
    // point differ from (0, 0).
    EXPECT_EQ(view->formScroll()->mapTo(view.get(), QPoint(0, 0)), QPoint(0, 0)) << "no outer margin";
}

} // namespace
