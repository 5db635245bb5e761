// The permission editor's state (the grid and the octal field in step, the
// group choice, what Apply sends), the sheet that draws it, and applying a
// change: directly as an unprivileged user, then through pkexec.
#include "app/fileops/FileAlertPresenter.h"
#include "app/fileops/PermissionApply.h"
#include "app/fileops/PermissionEditorDialog.h"
#include "app/fileops/PermissionEditorView.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/FileOps.h"
#include "core/platform/UserDefaults.h"

#include "tests/app/fileops/RecordingAlerts.h"
#include "tests/support/PermissionSheet.h"
#include "tests/support/TestHome.h"
#include "tests/support/UserReach.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Supplies the baseline that tests copy and then alter: mode 0755, group staff, a choice of staff
// or wheel, and no warning. The braces fill PermissionRequest by position, so reordering its
// fields of like type would still compile but change what these tests ask for.
PermissionRequest editorRequest(int mode = 0755)
{
    return PermissionRequest{u"“a”"_s, mode, u"me"_s, u"staff"_s, true, {{u"staff"_s, u"staff"_s}, {u"wheel"_s, u"wheel"_s}},
                             false, std::nullopt, true};
}

} // namespace

TEST(PermissionEditorState, GridAndOctalFieldStayInStep)
{
    // The two empty arguments are the apply and cancel callbacks, which this test never triggers
    // because it looks at state only.
    PermissionEditorView editor(editorRequest(), {}, {});
    EXPECT_EQ(editor.octalText(), u"755"_s);
    EXPECT_EQ(editor.symbolicText(), u"rwxr-xr-x"_s);
    EXPECT_FALSE(editor.canApply()) << "nothing edited yet";
    // The set-user-ID bit adds a leading fourth digit, 755 becoming 4755. In the symbolic form it
    // shares the owner's execute position, so the x there turns into s.
    editor.setBit(04000, true);
    EXPECT_EQ(editor.octalText(), u"4755"_s);
    EXPECT_EQ(editor.symbolicText(), u"rwsr-xr-x"_s);
    // Clearing owner execute takes 0100 from 4755 and leaves 4655. The set-user-ID bit stays, and
    // the capital S shows that it stands without execute beneath it.
    editor.setBit(0100, false);
    EXPECT_EQ(editor.octalText(), u"4655"_s);
    EXPECT_EQ(editor.symbolicText(), u"rwSr-xr-x"_s);
    EXPECT_TRUE(editor.canApply());

    // The mode is what the editor holds after the typing, which for unreadable text is still the
    // starting 0755.
    struct Typed {
        QString text;
        int mode;
        bool canApply;
    };
    // Two digits ("64") and a digit outside octal ("8755") are both rejected: the mode stays 0755
    // and Apply is off. Surrounding blanks are ignored when reading, so " 644\t" gives 0644. "755"
    // reads well but equals the starting mode, so there is nothing to apply.
    const Typed typed[] = {
        {u"0644"_s, 0644, true},
        {u"64"_s, 0755, false},
        {u"8755"_s, 0755, false},
        {u" 644\t"_s, 0644, true},
        {u"755"_s, 0755, false},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text.toStdString());
        // A new editor for each text keeps the rejected ones meaningful: their expected 0755 must
        // be the starting mode, not one left over from the row before.
        PermissionEditorView fresh(editorRequest(), {}, {});
        fresh.setOctalText(t.text);
        EXPECT_EQ(fresh.mode(), t.mode);
        EXPECT_EQ(fresh.octalText(), t.text) << "typed text is never reformatted";
        EXPECT_EQ(fresh.canApply(), t.canApply);
    }
}

TEST(PermissionEditorState, WhatApplySends)
{
    // Each case starts an editor from its request, makes one edit and states both whether Apply is
    // offered and the exact change that is sent. In PermissionChange the order is mode, group,
    // recursion, and an empty optional means that part is not to be touched.
    struct Case {
        const char* what;
        std::function<void(PermissionEditorView&)> edit;
        PermissionRequest request;
        bool canApply;
        PermissionChange change;
    };
    PermissionRequest sftp = editorRequest();
    sftp.groupMustBeNumber = true;
    PermissionRequest locked = editorRequest();
    locked.warning = u"You are not the owner (root). Applying asks for an administrator password."_s;
    locked.canTryAnyway = false;
    // Copied from the locked request, so the two differ in canTryAnyway alone and the opposite
    // canApply results can come from nothing else.
    PermissionRequest warned = locked;
    warned.canTryAnyway = true;
    // Switching recursion on counts as an edit and sends the shown mode 0755 although no bit was
    // altered, while choosing the kind of recursion without switching it on sends nothing at all.
    // In the two warning cases, taking bit 01 from 0755 gives 0754.
    const Case cases[] = {
        {"only a group from the picker", [](auto& e) { e.setPickedGroup(u"wheel"_s); }, editorRequest(), true,
         {std::nullopt, u"wheel"_s, std::nullopt}},
        {"inside folders without other edits",
         [](auto& e) { e.setRecursive(true); }, editorRequest(), true, {0755, std::nullopt, PermissionRecursion::all}},
        {"another recursion is remembered only while switched on",
         [](auto& e) { e.setRecursion(PermissionRecursion::files); }, editorRequest(), false,
         {std::nullopt, std::nullopt, std::nullopt}},
        {"a typed group wins and is trimmed",
         [](auto& e) {
             // The picker is set first so that the typed name has something to win against. Spaces
             // and tabs around it are dropped, so " \tadm \t" is sent as "adm".
             e.setPickedGroup(u"wheel"_s);
             e.setTypedGroup(u" \tadm \t"_s);
         },
         editorRequest(), true, {std::nullopt, u"adm"_s, std::nullopt}},
        {"blanks only fall back to the picker",
         [](auto& e) {
             // Text made only of blanks counts as no typed group, so the picked wheel must survive
             // instead of being replaced by an empty name.
             e.setPickedGroup(u"wheel"_s);
             e.setTypedGroup(u"   "_s);
         },
         editorRequest(), true, {std::nullopt, u"wheel"_s, std::nullopt}},
        {"a name where a number is needed", [](auto& e) { e.setTypedGroup(u"staff"_s); }, sftp, false,
         {std::nullopt, u"staff"_s, std::nullopt}},
        {"a number where a number is needed", [](auto& e) { e.setTypedGroup(u"20"_s); }, sftp, true,
         {std::nullopt, u"20"_s, std::nullopt}},
        {"a warning that forbids trying", [](auto& e) { e.setBit(01, false); }, locked, false,
         {0754, std::nullopt, std::nullopt}},
        {"a warning that allows trying", [](auto& e) { e.setBit(01, false); }, warned, true,
         {0754, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<PermissionChange> sent;
        // The editor's callback appends to the list by reference, so the list is declared first
        // and outlives the editor.
        PermissionEditorView editor(c.request, [&](const PermissionChange& change) { sent.append(change); }, {});
        c.edit(editor);
        EXPECT_EQ(editor.canApply(), c.canApply);
        // The hint belongs to one situation only: a number is required and the typed group is not
        // one. With "staff" it appears and with "20" it does not. The locked case also cannot
        // apply, but needs no number and so must show no hint.
        EXPECT_EQ(editor.groupHint().has_value(), c.request.groupMustBeNumber && !c.canApply);
        // apply() is called even where canApply() is false, and a change is expected each time.
        // The view reports whether applying is allowed but does not enforce it here; in the sheet
        // the disabled button does that.
        editor.apply();
        // This has to be fatal, because first() on an empty list is undefined.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first(), c.change);
    }
}

TEST(PermissionEditorSheet, DrawsTheStateAndSendsTheChange)
{
    // Only the warning is added. canTryAnyway stays true from the baseline, so the sheet must show
    // the lock and still let Apply become enabled.
    PermissionRequest request = editorRequest();
    request.warning = u"You are not the owner (root). Applying asks for an administrator password."_s;
    QList<PermissionChange> sent;
    int cancelled = 0;
    PermissionEditorDialog sheet(PermissionEditorView(
        request, [&](const PermissionChange& change) { sent.append(change); }, [&] { ++cancelled; }));
    sheet.resize(460, 440);
    sheet.show();

    const auto boxes = sheet.findChildren<QCheckBox*>();
    // The widgets are found by object name, so these names are a contract with the dialog.
    // findChild returns null for a name that was changed, which is why the pointers are checked
    // before use.
    auto* octal = sheet.findChild<QLineEdit*>(u"octalField"_s);
    auto* symbolic = sheet.findChild<QLabel*>(u"symbolicText"_s);
    auto* apply = sheet.findChild<QPushButton*>(u"applyButton"_s);
    ASSERT_TRUE(octal && symbolic && apply);
    EXPECT_EQ(boxes.size(), 13) << "nine grid boxes, three special ones and the folder box";
    EXPECT_EQ(octal->text(), u"755"_s);
    EXPECT_EQ(octal->placeholderText(), u"755"_s);
    EXPECT_EQ(symbolic->text(), u"rwxr-xr-x"_s);
    ASSERT_NE(sheet.findChild<QLabel*>(u"warningLock"_s), nullptr);
    EXPECT_FALSE(apply->isEnabled());

    auto* picker = sheet.findChild<QComboBox*>(u"groupPicker"_s);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->itemText(0), u"Keep “staff”"_s);
    // Index 0 is the entry that keeps the present group and index 2 is wheel, as the change sent
    // at the end confirms. Picking it is the first edit, so it alone must enable Apply.
    picker->setCurrentIndex(2);
    EXPECT_TRUE(apply->isEnabled()) << "a warning with trying allowed keeps Apply";
    // The cursor is at the end, so Backspace turns "755" into "75". The wheel choice is still
    // pending, yet an unreadable mode must block the whole change.
    QTest::keyClick(octal, Qt::Key_Backspace);
    EXPECT_FALSE(apply->isEnabled()) << "\"75\" cannot be read";
    // Adding 0 to "75" gives "750", which can be read again. Others lose read and execute, hence
    // the three dashes at the end of the symbolic form.
    QTest::keyClicks(octal, u"0"_s);
    EXPECT_EQ(symbolic->text(), u"rwxr-x---"_s);
    // The index depends on the order in which the sheet creates its boxes, so rearranging the grid
    // means revisiting this number.
    EXPECT_FALSE(boxes[6]->isChecked()) << "the grid follows the typed mode";
    apply->click();
    ASSERT_EQ(sent.size(), 1);
    // The mode and the group travel in a single change, and recursion stays empty because the
    // folder box was never ticked.
    EXPECT_EQ(sent.first(), (PermissionChange{0750, u"wheel"_s, std::nullopt}));
    EXPECT_EQ(cancelled, 0);
}

// --- Applying as an unprivileged user, with pkexec replaced by a script ---

namespace {

// Naming the scratch folder in this variable is also the signal that turns ChildRun on. Without
// it, an ordinary run of the whole suite would attempt the child's work with no folder prepared.
const char* const permChildDirVar = "VOREL_PERMISSION_TEST_DIR";
// The account is created when it does not exist yet and reused on later runs.
const QString permUser = u"vorel-perm-test"_s;

// Answers every question with its first button and keeps what it showed.
struct ConfirmingAlerts : FileAlertPresenter {
    void alert(const QString& message, const QString& informativeText) override
    {
        alerts.append(QJsonArray{message, informativeText});
    }
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        // The buttons are joined into one string so that the parent process can check their texts
        // and their order in a single comparison.
        questions.append(QJsonArray{question.message, question.informativeText, question.buttons.join(u'|')});
        answer(true, {});
    }
    // Kept as JSON because they are filled in the child process and checked in the parent, with
    // result.json as the way across.
    QJsonArray alerts;
    QJsonArray questions;
};

// It returns nothing because the fatal gtest assertions can only be used in functions returning
// void.
void writePermScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Closing comes before any use of the script: it flushes the buffered text, and Linux refuses
    // to execute a file that is still open for writing.
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
}

// lstat looks at the entry itself, so a link never reports its target's mode. The mask 07777 drops
// the file type and keeps the special bits. A path that cannot be read gives mode_t(-1), which
// equals no masked mode and so fails the comparison.
mode_t permTestMode(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// Turns the asynchronous run into a blocking call by spinning the event loop until the callback
// comes. An empty result means success, and a text is the reason for the failure.
std::optional<QString> permRunAsAdministratorAndWait(const QList<QStringList>& commands)
{
    // Two levels are needed: the outer optional says whether the callback has run at all, the
    // inner one is its message. With a single level, a success (no message) would look the same as
    // still waiting.
    std::optional<std::optional<QString>> outcome;
    runAsAdministrator(commands, [&](const std::optional<QString>& message) { outcome = message; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, vorelWaitMilliseconds(60000)));
    // On a timeout this also yields an empty result, but the expectation above has then already
    // failed the test.
    return outcome.value_or(std::nullopt);
}

} // namespace

// The part of the test below that runs as the unprivileged user; on its own
// it has nothing to do.
TEST(PermissionApplyAsUser, ChildRun)
{
    const QByteArray dir = qgetenv(permChildDirVar);
    if (dir.isEmpty())
        GTEST_SKIP() << "run by PermissionApplyAsUser.OwnItemsChangeTheRestGoToTheAdministrator";
    const QString folder = QString::fromLocal8Bit(dir);
    // Set here and not in the parent, because this process is the one that applies the change and
    // has to find the fake pkexec.
    UserDefaults::standard().setString(permissionsPkexecKey, folder + u"/fake-pkexec"_s);
    UserDefaults::standard().setString(permissionsHelperKey, QStringLiteral(VOREL_BINARY_DIR "/app/vorel-permissions-helper"));
    ConfirmingAlerts alerts;
    FileAlertPresenter::install(&alerts);
    QJsonArray posted;
    QObject listener; // the connection ends with the test, not with the process
    // Each notification adds one array of its own, so the parent can check how many were posted as
    // well as which folders they named.
    QObject::connect(&AppNotifications::shared(), &AppNotifications::folderContentsChanged, &listener,
                     [&](const QStringList& paths, const QStringList&) { posted.append(QJsonArray::fromStringList(paths)); });
    QList<PermissionSelected> selected;
    // Sorting by name gives own-01 to own-06 and then root-07 to root-10. The parent expects the
    // question to list the root-owned paths in that same order.
    for (const QString& name : QDir(folder + u"/items"_s).entryList(QDir::Files, QDir::Name))
        selected.append(QUrl::fromLocalFile(folder + u"/items/"_s + name));
    bool finished = false;
    // The kernel lets only a file's owner or a privileged process change its mode, so this one
    // call succeeds for the user's own files and is refused for root's.
    applyPermissionChange(PermissionChange{0600, std::nullopt, std::nullopt}, selected, [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, vorelWaitMilliseconds(30000)));
    // The presenter is a local object, so it is taken out again before it goes out of scope.
    FileAlertPresenter::install(nullptr);
    QFile out(folder + u"/result.json"_s);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(QJsonObject{{u"alerts"_s, alerts.alerts}, {u"questions"_s, alerts.questions},
                                        {u"posted"_s, posted}})
                  .toJson());
}

TEST(PermissionApplyAsUser, OwnItemsChangeTheRestGoToTheAdministrator)
{
    // Root is needed to create the account, to give files to it with chown and to start a process
    // as it with runuser.
    if (::geteuid() != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: making the unprivileged test user needs root";
    if (!::getpwnam(permUser.toLocal8Bit().constData())
        && QProcess::execute(u"useradd"_s, {u"--system"_s, u"--no-create-home"_s, u"--shell"_s, u"/usr/sbin/nologin"_s, permUser}) != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: cannot create the user " << permUser.toStdString();
    // Looked up again because the account may have been created only a moment ago, after the first
    // lookup found nothing.
    const passwd* user = ::getpwnam(permUser.toLocal8Bit().constData());
    ASSERT_NE(user, nullptr);
    // The unprivileged part is this same program started a second time, so the other user must be
    // able to reach and execute the file.
    const QString self = QCoreApplication::applicationFilePath();
    if (const auto closed = UserReach::closedTo(user->pw_uid, user->pw_gid, self))
        GTEST_SKIP() << "SKIPPED LOUDLY: the user " << permUser.toStdString() << " cannot reach the test program through "
                     << closed->toStdString();

    // Placed directly under /tmp, since a folder below root's home would usually be closed to the
    // other user. It is deleted when this object goes out of scope.
    QTemporaryDir temp(u"/tmp/vorel-perm-XXXXXX"_s);
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.path();
    // The test items get a folder of their own. The child selects every file it finds there, so
    // the scripts and result files must stay one level up.
    const QString items = folder + u"/items"_s;
    ASSERT_TRUE(QDir().mkpath(items));
    // QTemporaryDir makes its folder accessible to its owner only. The child has to enter it and
    // write result.json there, and the fake pkexec, started by the child, writes its record there
    // too.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    QStringList own, rootOwned;
    for (int i = 1; i <= 10; ++i) {
        // The number is padded to two digits: 1 gives own-01, 7 gives root-07 and 10 gives
        // root-10. Without the padding, root-10 would sort before root-7 and the expected order
        // would break.
        const QString path = items + (i <= 6 ? u"/own-%1"_s : u"/root-%1"_s).arg(i, 2, 10, QChar(u'0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        if (i <= 6) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid), 0);
            own.append(path);
        } else {
            rootOwned.append(path);
        }
    }

    struct Case {
        const char* what;
        QByteArray pkexec;
        QStringList alerts; // the second alert's two texts, when there is one
    };
    // Each script stands in for one way pkexec can end. Status 126 means the dialog was dismissed,
    // which is the user's own choice and raises no alert. With 127 the text from standard error is
    // shown, and a failure that printed nothing falls back to "Unknown error". No script runs the
    // helper, not even the one that exits with 0.
    const Case cases[] = {
        {"the helper ran", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/pkexec-args\"\nexit 0\n", {}},
        {"the password dialog was dismissed", "exit 126\n", {}},
        {"not authorised", "echo 'Not authorized' >&2\nexit 127\n",
         {u"The change was not made."_s, u"Not authorized"_s}},
        {"failed without a word", "exit 1\n", {u"The change was not made."_s, u"Unknown error"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before has left the user's own files at 0600. Unless they are put back to 0644,
        // the check after this run would pass even if nothing was changed.
        for (const QString& path : own + rootOwned)
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        // Removed so that a child which fails to write its result cannot pass on the one from the
        // case before.
        QFile::remove(folder + u"/result.json"_s);
        writePermScript(folder + u"/fake-pkexec"_s, c.pkexec);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(permChildDirVar), folder);
        // Points temporary files at the folder opened to everyone, because a directory inherited
        // from root's environment might not be writable for the child.
        env.insert(u"TMPDIR"_s, folder);
        child.setProcessEnvironment(env);
        // Root can switch users with runuser without a password. The double dash ends its own
        // options, so the gtest filter reaches the test program, and the filter limits the child
        // to ChildRun.
        child.start(u"runuser"_s, {u"-u"_s, permUser, u"--"_s, self, u"--gtest_filter=PermissionApplyAsUser.ChildRun"_s});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        QFile resultFile(folder + u"/result.json"_s);
        // An exit status of 0 is not enough, since a skipped gtest run also exits with 0. Only the
        // file proves that the child did its part.
        ASSERT_TRUE(resultFile.open(QIODevice::ReadOnly)) << "the child wrote no result";
        const QJsonObject result = QJsonDocument::fromJson(resultFile.readAll()).object();

        for (const QString& path : own)
            EXPECT_EQ(permTestMode(path), 0600u) << path.toStdString();
        // These stay at 0644 in every case, the successful one included, because the fake pkexec
        // only records or fails and never passes the commands on.
        for (const QString& path : rootOwned)
            EXPECT_EQ(permTestMode(path), 0644u) << path.toStdString();
        const QJsonArray questions = result[u"questions"_s].toArray();
        // The four refused files share one question. Of the ten items six belong to the user,
        // which leaves the 4 in the message, and all four paths are listed below it.
        ASSERT_EQ(questions.size(), 1);
        const QJsonArray question = questions[0].toArray();
        EXPECT_EQ(question[0].toString(), u"4 items could not be changed: you do not have permission."_s);
        EXPECT_EQ(question[1].toString(), rootOwned.join(u'\n') + u"\n\nAn administrator can change them."_s);
        EXPECT_EQ(question[2].toString(), u"Change as Administrator…|Cancel"_s);
        const QJsonArray alerts = result[u"alerts"_s].toArray();
        if (c.alerts.isEmpty()) {
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].toArray().toVariantList(), QVariantList({c.alerts[0], c.alerts[1]}));
        }
        // The folder reloads after the direct change and again after the
        // administrator path, whatever its outcome.
        const QJsonArray posted = result[u"posted"_s].toArray();
        ASSERT_EQ(posted.size(), 2);
        for (const QJsonValue& paths : posted)
            EXPECT_EQ(paths.toArray(), QJsonArray{items});
    }

    // The first run's pkexec got the helper and its commands as separate arguments.
    QFile recorded(folder + u"/pkexec-args"_s);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The record has one argument per line: the helper, then three lines for each of the four
    // files, 13 in all. The mode is passed as "600" without a leading zero. Splitting on line ends
    // works because none of the paths contains one.
    QStringList expected{QStringLiteral(VOREL_BINARY_DIR "/app/vorel-permissions-helper")};
    for (const QString& path : rootOwned)
        expected += {u"chmod"_s, u"600"_s, path};
    EXPECT_EQ(QString::fromLocal8Bit(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts), expected);
}

TEST(PermissionApplyAsUser, ThePassThroughPkexecRunsTheRealHelper)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: the helper must run as root";
    const QString folder = TestHome::makeScratchFolder(u"perm-admin"_s);
    // exec replaces the shell with the command it was given, so the helper's own exit status and
    // error text come back unaltered.
    writePermScript(folder + u"/pass-through-pkexec"_s, "exec \"$@\"\n");
    UserDefaults::standard().setString(permissionsPkexecKey, folder + u"/pass-through-pkexec"_s);
    UserDefaults::standard().setString(permissionsHelperKey, QStringLiteral(VOREL_BINARY_DIR "/app/vorel-permissions-helper"));
    QList<QUrl> failed;
    for (int i = 0; i < 4; ++i) {
        const QString path = folder + u"/root-%1"_s.arg(i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        failed.append(QUrl::fromLocalFile(path));
    }
    // The link leads to the first of the regular files, so that a helper following it would leave
    // a visible trace on that file's mode.
    const QString link = folder + u"/link"_s;
    ASSERT_EQ(::symlink(QFile::encodeName(failed[0].toLocalFile()).constData(), QFile::encodeName(link).constData()), 0);

    // The group is given as a number, so the test does not depend on which group names the system
    // knows. Mode and group are both checked afterwards, since one request has to achieve both.
    EXPECT_EQ(permRunAsAdministratorAndWait(Permissions::permissionCommands(failed, {0640, u"65534"_s, std::nullopt})),
              std::nullopt);
    for (const QUrl& url : failed) {
        EXPECT_EQ(permTestMode(url.toLocalFile()), 0640u);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(url.toLocalFile()).constData(), &status), 0);
        EXPECT_EQ(status.st_gid, 65534u);
    }
    // A link among them stops the run with the helper's text.
    const auto refused = permRunAsAdministratorAndWait(
        Permissions::permissionCommands({QUrl::fromLocalFile(link)}, {0777, std::nullopt, std::nullopt}));
    // Checked fatally because the next line dereferences the result. Here an empty value would
    // mean that the helper accepted the link.
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(link)) << refused->toStdString();
    // Still 0640 and not 0777, so the link was refused and not followed to its target.
    EXPECT_EQ(permTestMode(failed[0].toLocalFile()), 0640u);

    // Too many commands never start pkexec.
    QList<QUrl> many;
    // None of these files is created, so the expected message can only be about the number of
    // items and not about a file that failed.
    for (int i = 0; i < 1001; ++i)
        many.append(QUrl::fromLocalFile(folder + u"/missing-%1"_s.arg(i)));
    EXPECT_EQ(permRunAsAdministratorAndWait(Permissions::permissionCommands(many, {0640, u"staff"_s, std::nullopt})),
              u"Too many items to change at once as an administrator."_s);
    // An empty list still has to call back, and with success. Otherwise the wait in the helper
    // function would run into its timeout.
    EXPECT_EQ(permRunAsAdministratorAndWait({}), std::nullopt);
}

// The system's password dialog may stay up for minutes: the window must keep
// working meanwhile, and a second run waits for the first instead of opening
// a second dialog.
TEST(PermissionApplyAdministrator, TheWindowStaysLiveAndRunsGoOneAtATime)
{
    const QString folder = TestHome::makeScratchFolder(u"perm-pkexec"_s);
    // Marks its start, then waits until the test lets it end (at most 20 s).
    writePermScript(folder + u"/waiting-pkexec"_s,
                    "name=$(basename \"$4\")\n"
                    "touch \"$(dirname \"$0\")/started-$name\"\n"
                    "for i in $(seq 1000); do [ -e \"$(dirname \"$0\")/go-$name\" ] && exit 0; sleep 0.02; done\n"
                    "exit 1\n");
    // Used as pkexec, the script receives the helper, chmod, 600 and the item's path, so its
    // fourth argument names the item. For item a it creates started-a and then polls for go-a up
    // to 1000 times with 0.02 s between, which makes the 20 s.
    UserDefaults::standard().setString(permissionsPkexecKey, folder + u"/waiting-pkexec"_s);
    const auto exists = [&](const QString& name) { return QFile::exists(folder + u'/' + name); };
    // Opening for writing creates the empty file, and the script looks only at its existence.
    const auto touch = [&](const QString& name) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };

    QList<std::optional<QString>> outcomes;
    // Both runs are requested before any event is handled. Neither item exists on disk, which does
    // not matter because the script changes no files.
    for (const char* item : {"a", "b"})
        runAsAdministrator({{u"chmod"_s, u"600"_s, folder + u'/' + QLatin1String(item)}},
                           [&](const std::optional<QString>& message) { outcomes.append(message); });
    // Events are handled while the first run waits for its password.
    ASSERT_TRUE(QTest::qWaitFor([&] { return exists(u"started-a"_s); }, vorelWaitMilliseconds(20000)));
    // One more pass through the event loop gives a second run that started too early the chance to
    // show itself before the checks below.
    QTest::qWait(0);
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_FALSE(exists(u"started-b"_s));

    touch(u"go-a"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exists(u"started-b"_s); }, vorelWaitMilliseconds(20000)));
    // By the time the second script has started, the first run must already have reported its
    // success, exactly once.
    EXPECT_EQ(outcomes, QList<std::optional<QString>>{std::nullopt});
    touch(u"go-b"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, vorelWaitMilliseconds(20000)));
    EXPECT_EQ(outcomes.last(), std::nullopt);
}

TEST(PermissionApplyFailures, TheAlertCountsAllAndListsTheFirstSix)
{
    // An unknown group fails every item, whoever runs the test.
    const QString folder = TestHome::makeScratchFolder(u"perm-failures"_s);
    QList<PermissionSelected> selected;
    for (int i = 0; i < 10; ++i) {
        const QString path = folder + u"/item-%1"_s.arg(i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        selected.append(QUrl::fromLocalFile(path));
    }
    // Answers every question with a refusal, as Cancel would, so nothing goes on to the
    // administrator path. It counts alerts because none may follow that refusal.
    struct CancellingAlerts : FileAlertPresenter {
        void alert(const QString&, const QString&) override { ++alerts; }
        void ask(QWidget*, const FileQuestion& question, Answer answer) override
        {
            questions.append(question);
            answer(false, {});
        }
        int alerts = 0;
        QList<FileQuestion> questions;
    } presenter;
    FileAlertPresenter::install(&presenter);
    int posted = 0;
    QObject listener; // the connection ends with the test, not with the process
    QObject::connect(&AppNotifications::shared(), &AppNotifications::folderContentsChanged, &listener, [&] { ++posted; });
    bool finished = false;
    // The mode alone could be set on these files by their owner. Only the group makes each item
    // fail, which lets the end of the test check that the mode was not changed on the way.
    applyPermissionChange(PermissionChange{0600, u"no-such-group-here"_s, std::nullopt}, selected,
                          [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, vorelWaitMilliseconds(30000)));
    FileAlertPresenter::install(nullptr);

    ASSERT_EQ(presenter.questions.size(), 1);
    EXPECT_EQ(presenter.questions[0].message, u"10 items could not be changed: you do not have permission."_s);
    // The message counts all 10 items, while the text below names just the first 6 in the order of
    // selection. Nothing in that text hints at the other four.
    QStringList firstSix;
    for (int i = 0; i < 6; ++i)
        firstSix.append(selected[i].url.toLocalFile());
    EXPECT_EQ(presenter.questions[0].informativeText,
              firstSix.join(u'\n') + u"\n\nAn administrator can change them."_s);
    EXPECT_EQ(presenter.alerts, 0);
    EXPECT_EQ(posted, 1) << "Cancel posts nothing more";
    // The files were created without setting a mode, so 0644 relies on the usual umask of 022.
    for (const PermissionSelected& item : selected)
        EXPECT_EQ(permTestMode(item.url.toLocalFile()), 0644u) << "a failed group leaves the mode alone";
}

TEST(PermissionEditorSheet, ReturnAppliesAndEscapeCancelsEvenFromTheCancelButton)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
    for (const bool onCancel : {false, true}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        SCOPED_TRACE(onCancel ? "focus on Cancel" : "focus where the sheet puts it");
        QList<PermissionChange> sent;
        int cancelled = 0;
        PermissionEditorDialog sheet(PermissionEditorView(
            editorRequest(), [&](const PermissionChange& change) { sent.append(change); }, [&] { ++cancelled; }));
        sheet.show();
        // Keyboard focus belongs to the active window. Without this step focusWidget() further
        // down could be null or lie outside the sheet.
        QApplication::setActiveWindow(&sheet);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        auto* octal = sheet.findChild<QLineEdit*>(u"octalField"_s);
        ASSERT_NE(octal, nullptr);
        octal->setFocus();
        octal->selectAll();
        // Typing over the selected 755 makes a real edit. With nothing edited Apply would be
        // disabled, and Return would have nothing to send.
        QTest::keyClicks(octal, u"750"_s);
        if (onCancel) {
            // The button is found by its visible text, so this depends on the untranslated label.
            for (QPushButton* button : sheet.findChildren<QPushButton*>())
                if (button->text() == u"Cancel"_s)
                    button->setFocus();
        }
        // The key goes to whichever widget holds the focus, as a real key press would. A focused
        // push button in a dialog normally takes Return as its own click, so with the focus on
        // Cancel this checks that the sheet applies instead.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
        EXPECT_EQ(sent.size(), key == Qt::Key_Return ? 1 : 0) << "focus on " << focus->metaObject()->className();
        EXPECT_EQ(cancelled, key == Qt::Key_Escape ? 1 : 0);
    }
}

// Permissions applied to items another program changed while the sheet
// was open: an item swapped for a link, or for another item (a folder too,
// with the change applied inside), is left alone with what it leads to or
// holds now, the rest is changed, and the user is told which items were
// left, by name.
TEST(PermissionEditorSheet, ItemsChangedWhileTheSheetIsOpenAreLeftAloneAndSaidSo)
{
    // In the case's folder: a.txt, b.txt and elsewhere.txt (0644); tree
    // (0755) holding in.txt (0644); outside (0755) holding out.txt (0644).
    enum class Swap { forLink, forAnotherItem };
    // The alerts are compared exactly and in order, each as its message and the smaller text below
    // it. The modes list names what must be left alone as well as what must change.
    struct Case {
        const char* what;
        QStringList selected;
        QList<std::pair<QString, Swap>> swapped;
        bool inside; // "Also apply inside the folders"
        QList<std::pair<QString, QString>> alerts;
        QList<std::pair<QString, mode_t>> modes; // afterwards
    };
    const QString linkedA = u"“a.txt” was replaced by a link after it was read, so its permissions were not changed."_s;
    // A single affected item is named in the message itself and the second text stays empty; two
    // of the same kind are counted there and named in the second text. Links and replacements get
    // separate alerts, links first. In the last case b.txt ends at 0700 and not 0600, because the
    // folder cases type 700.
    const QList<Case> cases{
        {"one of two swapped for a link", {u"a.txt"_s, u"b.txt"_s}, {{u"a.txt"_s, Swap::forLink}}, false,
         {{linkedA, {}}}, {{u"elsewhere.txt"_s, 0644}, {u"b.txt"_s, 0600}}},
        {"both swapped for links", {u"a.txt"_s, u"b.txt"_s}, {{u"a.txt"_s, Swap::forLink}, {u"b.txt"_s, Swap::forLink}},
         false,
         {{u"2 items were replaced by links after they were read, so their permissions were not changed."_s,
           u"a.txt, b.txt"_s}},
         {{u"elsewhere.txt"_s, 0644}}},
        {"one of two replaced by another file", {u"a.txt"_s, u"b.txt"_s}, {{u"a.txt"_s, Swap::forAnotherItem}}, false,
         {{u"“a.txt” was replaced or removed after it was read, so its permissions were not changed."_s, {}}},
         {{u"a.txt"_s, 0644}, {u"b.txt"_s, 0600}}},
        {"one swapped for a link, one replaced", {u"a.txt"_s, u"b.txt"_s},
         {{u"a.txt"_s, Swap::forLink}, {u"b.txt"_s, Swap::forAnotherItem}}, false,
         {{linkedA, {}},
          {u"“b.txt” was replaced or removed after it was read, so its permissions were not changed."_s, {}}},
         {{u"elsewhere.txt"_s, 0644}, {u"b.txt"_s, 0644}}},
        {"a folder swapped for a link, applied inside", {u"tree"_s}, {{u"tree"_s, Swap::forLink}}, true,
         {{u"“tree” was replaced by a link after it was read, so its permissions were not changed."_s, {}}},
         {{u"outside"_s, 0755}, {u"outside/out.txt"_s, 0644}}},
        {"a folder replaced by another folder, applied inside", {u"tree"_s, u"b.txt"_s},
         {{u"tree"_s, Swap::forAnotherItem}}, true,
         {{u"“tree” was replaced or removed after it was read, so its permissions were not changed."_s, {}}},
         {{u"tree"_s, 0755}, {u"tree/in.txt"_s, 0644}, {u"tree-before/in.txt"_s, 0644}, {u"b.txt"_s, 0700}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, since the swaps destroy or rename the files that the next
        // case needs.
        const QString folder = TestHome::makeScratchFolder(u"perm-swapped"_s);
        const auto make = [&](const QString& name, mode_t mode) {
            const QString path = folder + u'/' + name;
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Set on the open file, so the mode is exactly the one asked for whatever the umask
            // took away at creation.
            ASSERT_EQ(::fchmod(file.handle(), mode), 0);
        };
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"elsewhere.txt"_s, u"tree/in.txt"_s, u"outside/out.txt"_s})
            ASSERT_NO_FATAL_FAILURE(make(name, 0644));
        // The folders came into being through mkpath, whose modes follow the umask, so they are
        // given 0755 explicitly.
        for (const QString& name : {u"tree"_s, u"outside"_s})
            ASSERT_EQ(::chmod(FileOps::encodePath(folder + u'/' + name).constData(), 0755), 0);
        QList<FileItem> items;
        // The items are read here, before any swap. This earlier reading is what the later change
        // has to be measured against, so moving it below the swaps would leave nothing to detect.
        for (const QString& name : c.selected)
            items.append(FileItem::fromURL(QUrl::fromLocalFile(folder + u'/' + name), false));
        RecordingAlerts alerts;
        FileAlertPresenter::install(&alerts);
        // The sheet is looked up below as a child of this window, so the window has to be shown
        // and active before present() is called.
        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        PermissionEditorView::present(items);
        auto* sheet = window.findChild<PermissionEditorDialog*>();
        ASSERT_NE(sheet, nullptr);
        VOREL_WAIT_UNTIL(sheet->isVisible());
        auto* octal = PermissionSheet::octalField(*sheet);
        ASSERT_NE(octal, nullptr);
        if (c.inside) {
            ASSERT_NO_FATAL_FAILURE(PermissionSheet::switchOnApplyInside(*sheet));
        }

        // Another program, while the sheet is open.
        for (const auto& [name, swap] : c.swapped) {
            const QByteArray path = FileOps::encodePath(folder + u'/' + name);
            // Asked before anything is swapped, since afterwards the name may be a link or gone.
            // It decides both how the old item is removed and what takes its place.
            const bool isFolder = QFileInfo(folder + u'/' + name).isDir();
            if (swap == Swap::forLink) {
                if (isFolder)
                    ASSERT_TRUE(FileOps::removeRecursive(path).has_value());
                else
                    ASSERT_EQ(::unlink(path.constData()), 0);
                // symlink fails on a name that exists, so the old item had to go first. The target
                // is relative and is resolved from the link's own folder, which leads to the
                // neighbour inside this case's folder.
                ASSERT_EQ(::symlink(isFolder ? "outside" : "elsewhere.txt", path.constData()), 0);
            } else if (isFolder) {
                // The old folder is moved aside and not deleted. It therefore keeps its inode, so
                // the new folder cannot be given the same one, and its contents can still be
                // checked under tree-before.
                ASSERT_EQ(::rename(path.constData(), FileOps::encodePath(folder + u'/' + name + u"-before"_s).constData()), 0);
                ASSERT_TRUE(QDir().mkpath(folder + u'/' + name));
                ASSERT_EQ(::chmod(path.constData(), 0755), 0);
                ASSERT_NO_FATAL_FAILURE(make(name + u"/in.txt"_s, 0644));
            } else {
                // The replacement is created while the old file still exists, which guarantees it
                // a different inode. The rename then puts it in place in one step, the way many
                // programs save a file.
                ASSERT_NO_FATAL_FAILURE(make(name + u".new"_s, 0644));
                ASSERT_EQ(::rename(FileOps::encodePath(folder + u'/' + name + u".new"_s).constData(), path.constData()), 0);
            }
        }

        octal->setFocus();
        octal->selectAll();
        // Typed only after the swaps, so Apply meets the altered items. For folders 700 keeps the
        // execute bit, without which the owner could not enter them.
        QTest::keyClicks(octal, c.inside ? u"700"_s : u"600"_s);
        QTest::keyClick(octal, Qt::Key_Return);
        // Waiting for at least the expected number lets a surplus alert through to the exact
        // comparison below, which then fails with both lists shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts.size() >= c.alerts.size(); }, vorelWaitMilliseconds(20000)));
        FileAlertPresenter::install(nullptr);

        EXPECT_FALSE(sheet->isVisible()) << "the sheet closed on Apply";
        EXPECT_EQ(alerts.alerts, (QList<std::pair<QString, QString>>(c.alerts.cbegin(), c.alerts.cend())));
        // The modes are read without following links. For swapped items the table therefore names
        // the link's target, such as elsewhere.txt, and that target must still have its old mode.
        for (const auto& [name, mode] : c.modes)
            EXPECT_EQ(permTestMode(folder + u'/' + name), mode) << name.toStdString();
    }
}
