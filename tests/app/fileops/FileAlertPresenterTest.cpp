#include "app/fileops/FileAlertPresenter.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

template <typename T>
T* openDialogOf(QWidget* window)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible() && dialog->parentWidget() == window)
            return dialog;
    return nullptr;
}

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
    question.fieldSelection = 12;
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = openDialogOf<QMessageBox>(parent)) != nullptr; }, vorelWaitMilliseconds(5000)));
        EXPECT_EQ(box->windowModality(), c.withWindow ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        buttonTitled(box, c.click)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, vorelWaitMilliseconds(5000)));
        EXPECT_EQ(*answer, c.confirmed) << c.click.toStdString();
    }
}
