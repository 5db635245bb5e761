/*
 * Opens questions and alerts through the presenter and inspects the dialogs that result from the
 * outside. A test asks, finds the dialog among the application's top-level widgets, reads or
 * operates it, and compares what the callback, title, text, modality or position came to. Dialogs
 * are looked up inside bounded waits that keep the event loop running. Those found by parent
 * window cannot be mixed up with another window's; the lookup without a parent takes the first
 * visible one, so a test using it must leave no dialog open.
 */
#include "app/fileops/FileAlertPresenter.h"
#include "app/platform/AlertPresenter.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Null means no such dialog yet, which makes it usable as a wait condition. The visibility check
// passes over dialogs that are closed but not yet deleted, and the parent must be this very
// window, not one further up.
template <typename T>
T* openDialogOf(QWidget* window)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible() && dialog->parentWidget() == window)
            return dialog;
    return nullptr;
}

// The question shown now, whatever its parent.
template <typename T>
T* anyOpenDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Button texts may carry an "&" that marks the keyboard shortcut, so it is removed before
// comparing. The callers click the result at once, so the title must be one the question was
// given.
QPushButton* buttonTitled(QWidget* dialog, const QString& title)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().remove(u'&') == title)
            return button;
    return nullptr;
}

} // namespace

TEST(FileAlertPresenterTest, TheNameFieldSelectsThePartBeforeTheExtensionOnTheWindow)
{
    QWidget window;
    window.show();
    FileQuestion question;
    question.message = u"Rename"_s;
    question.informativeText = u"/home/ana"_s;
    question.buttons = {u"Rename"_s, u"Cancel"_s};
    question.field = u"report.final.pdf"_s;
    // The selection counts characters from the start: "report.final" is 6 + 1 + 5 = 12, so only
    // the last extension stays unselected.
    question.fieldSelection = 12;
    // Empty until the callback runs, which tells "not answered yet" from "answered with no". The
    // callback writes to it by reference, so the test waits for the answer before leaving this
    // scope.
    std::optional<std::pair<bool, QString>> answer;
    FileAlertPresenter::current().ask(&window, question, [&](bool confirmed, const QString& text) {
        answer = {confirmed, text};
    });
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialogOf<QDialog>(&window)) != nullptr; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    QLineEdit* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->selectedText() == u"report.final"_s; }, vorelWaitMilliseconds(5000)));
    // Typed text that differs from the proposed name, so the answer below can only match if it is
    // read from the field when the button is clicked.
    field->setText(u"summary.pdf"_s);
    buttonTitled(dialog, u"Rename"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(*answer, std::make_pair(true, u"summary.pdf"_s));
}

TEST(FileAlertPresenterTest, OnlyTheFirstButtonConfirmsAndNoWindowMeansApplicationModal)
{
    struct Case {
        bool withWindow;
        QString click;
        bool confirmed;
    };
    // The first two differ only in the button, the first and third only in the window, so a wrong
    // result points at one of the two rules.
    for (const Case& c : {Case{true, u"Delete Permanently"_s, true}, Case{true, u"Cancel"_s, false},
                          Case{false, u"Delete Permanently"_s, true}}) {
        QWidget window;
        window.show();
        QWidget* parent = c.withWindow ? &window : nullptr;
        FileQuestion question;
        question.message = u"Delete 2 items permanently?"_s;
        question.buttons = {u"Delete Permanently"_s, u"Cancel"_s};
        question.critical = true;
        question.destructive = true;
        std::optional<bool> answer;
        FileAlertPresenter::current().ask(parent, question, [&](bool confirmed, const QString&) { answer = confirmed; });
        QMessageBox* box = nullptr;
        // Looked up without a parent, since the same line also serves the case that passes no
        // window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = anyOpenDialog<QMessageBox>()) != nullptr; }, vorelWaitMilliseconds(5000)));
        EXPECT_EQ(box->windowModality(), c.withWindow ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        buttonTitled(box, c.click)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, vorelWaitMilliseconds(5000)));
        EXPECT_EQ(*answer, c.confirmed) << c.click.toStdString();
    }
}

// Every alert and question is titled by what it is about, as the questions
// with a field are, never by the application's name alone; a name in it
// keeps to one line.
TEST(FileAlertPresenterTest, EveryAlertIsTitledByItsSubject)
{
    // The second case has a newline inside the name; it is expected as "⏎" in the title, while the
    // words around it stay as they are.
    const struct {
        const char* name;
        QString message;
        std::optional<QString> field;
        QString title;
    } cases[] = {
        {"a refusal", u"“b.md” already exists in this folder."_s, std::nullopt,
         u"“b.md” already exists in this folder."_s},
        {"a question naming an item", u"Move “two\nlines” to the Trash?"_s, std::nullopt,
         u"Move “two⏎lines” to the Trash?"_s},
        {"a question with a field", u"New Folder"_s, u"untitled folder"_s, u"New Folder"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.show();
        FileQuestion question;
        question.message = c.message;
        question.buttons = {u"OK"_s, u"Cancel"_s};
        question.field = c.field;
        // No callback is given: only the title matters here, and the dialog is ended with reject.
        FileAlertPresenter::current().ask(&window, question, {});
        QDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialogOf<QDialog>(&window)) != nullptr; },
                                    vorelWaitMilliseconds(5000)));
        EXPECT_EQ(dialog->windowTitle(), c.title);
        dialog->reject();
    }
}

// A name longer than a line is shortened in the middle, so that the alert
// keeps a readable width; the tooltip has it whole. Names are never markup.
TEST(FileAlertPresenterTest, ALongNameIsShortenedInTheMiddleAndTheAlertKeepsItsWidth)
{
    // 150 + 146 + 4 = 300 characters. The start is all "a" and the end all "z", so seeing both
    // "aaaa" and "zzzz.txt" shows that the cut was made in between.
    const QString name = QString(150, u'a') + QString(146, u'z') + u".txt"_s;
    const struct {
        const char* name;
        QString message;
        QString shownStart;
        QString shownEnd;
    } cases[] = {
        {"a name too long", u"The name “%1” is too long."_s.arg(name), u"The name “aaaa"_s, u"zzzz.txt” is too long."_s},
        {"a name like markup", u"“<b>bold</b>.txt” already exists in this folder."_s, u"“<b>bold</b>.txt”"_s,
         u"already exists in this folder."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(800, 600);
        window.show();
        FileAlertPresenter::current().alert(&window, c.message);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = openDialogOf<QMessageBox>(&window)) != nullptr; },
                                    vorelWaitMilliseconds(5000)));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->text().startsWith(c.shownStart)) << box->text().toStdString();
        EXPECT_TRUE(box->text().endsWith(c.shownEnd)) << box->text().toStdString();
        EXPECT_LT(box->width(), 640);
        // A message shown whole has neither an ellipsis nor a tooltip to check, so a short one
        // skips this block.
        if (box->text() != c.message) {
            EXPECT_TRUE(box->text().contains(u'…'));
            EXPECT_EQ(box->toolTip(), c.message);
        }
        box->reject();
    }
}

// A question that names no window (a server's, an undo's, a job's) is still
// a dialog of the window the user is in: transient for it, so the window
// manager frames it as one, and centred on it, not on the screen; the
// shell's alerts and the file alerts alike.
TEST(FileAlertPresenterTest, AQuestionWithoutAWindowOpensOnTheUsersWindow)
{
    const struct {
        const char* name;
        std::function<void()> ask; // the blocking ones return once the look below closed them
    } cases[] = {
        {"the shell's alert", [] {
             Alert alert;
             alert.message = u"Upload 2 items to “server:/”?"_s;
             alert.buttons = {u"Upload"_s, u"Cancel"_s};
             presentAlertModally(alert);
         }},
        {"a file alert", [] { FileAlertPresenter::current().alert(u"Could not undo “Rename”"_s, u"Gone."_s); }},
        {"a question", [] {
             FileQuestion question;
             question.message = u"Delete “a.txt”?"_s;
             question.buttons = {u"Delete"_s, u"Cancel"_s};
             FileAlertPresenter::current().ask(nullptr, question, {});
         }},
        {"a question with a field", [] {
             FileQuestion question;
             question.message = u"New Folder"_s;
             question.buttons = {u"Create"_s, u"Cancel"_s};
             question.field = u"untitled folder"_s;
             FileAlertPresenter::current().ask(nullptr, question, {});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setWindowTitle(u"files"_s);
        // Off the screen's centre, so that centred on the screen and centred
        // on the window differ.
        const QRect screen = window.screen()->availableGeometry();
        // Starts at the screen's centre with half its size, then moves 40 up and left with the
        // size kept. On a 1920 by 1080 screen the window's centre is near (1398, 768), the
        // screen's near (959, 539).
        window.setGeometry(QRect(screen.center(), screen.size() / 2).adjusted(-40, -40, -40, -40));
        window.show();
        QApplication::setActiveWindow(&window);
        // The window has to be active before the question is asked, because that is how it counts
        // as the one the user is in.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        bool seen = false;
        QPoint centre;
        QWindow* transientParent = nullptr;
        // The blocking ones are looked at from inside their own loop.
        QTimer look;
        look.setInterval(10);
        // Position and transient parent are read before the reject, while the dialog is still up.
        // The seen flag keeps later ticks from overwriting them.
        QObject::connect(&look, &QTimer::timeout, [&] {
            QDialog* dialog = anyOpenDialog<QDialog>();
            if (!dialog || seen)
                return;
            seen = true;
            centre = dialog->frameGeometry().center();
            transientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
            dialog->reject();
        });
        // Started before asking: a blocking question returns only after this timer has closed it.
        look.start();
        c.ask();
        VOREL_WAIT_UNTIL(seen);
        look.stop();
        ASSERT_TRUE(seen) << "no question opened";
        EXPECT_EQ(transientParent, window.windowHandle()) << "the question is a dialog of the user's window";
        const QPoint off = centre - window.frameGeometry().center();
        // The length is the sum of both distances, so being off by 2 and 2 passes and by 3 and 2
        // does not.
        EXPECT_LE(off.manhattanLength(), 4) << "centred on the window, not at " << centre.x() << "," << centre.y()
                                            << " (the window's centre is " << window.frameGeometry().center().x()
                                            << "," << window.frameGeometry().center().y() << ")";
        if (QDialog* left = anyOpenDialog<QDialog>())
            left->reject();
        QCoreApplication::processEvents();
    }
}
