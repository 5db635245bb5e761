/*
 * Checks an inline name field in real windows: which part of a name it selects at the start, and
 * that one edit ends in exactly one result. The table tests build a FieldWindow per case, wait
 * until the field has the keyboard, then send key and mouse events and read the collected results.
 * A filled optional is a commit with that text, nullopt a cancel. Results arrive on a later turn
 * of the event loop, so it has to run before they are counted.
 */
#include "app/filelist/InlineNameField.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct FieldWindow {
    FieldWindow(const QString& name, bool isFolder)
    {
        auto* layout = new QVBoxLayout(&window);
        field = new InlineNameField(name, isFolder, [this](std::optional<QString> text) { results.append(text); }, &window);
        layout->addWidget(field);
        other = new QWidget(&window);
        // Keeps the click point (10, 10) used below inside this widget and clear of the field.
        other->setMinimumSize(100, 60);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
    }
    // The window takes the field with it, which hands back a cancel later:
    // nobody is listening by then.
    ~FieldWindow() { field->setOnFinish({}); }

    // Activation comes first because a widget gains focus only in the active window. No test calls
    // setFocus on the field: it has to take the focus by itself.
    bool waitForSelection()
    {
        return QTest::qWaitForWindowActive(&window) && QTest::qWaitFor([&] { return field->hasFocus(); }, vorelWaitMilliseconds(5000));
    }

    QWidget window;
    InlineNameField* field = nullptr;
    QWidget* other = nullptr;
    // Declared after window and therefore destroyed before it, so a callback left in place would
    // append to a dead list.
    QList<std::optional<QString>> results;
};

TEST(InlineNameFieldTest, SelectsTheNameWithoutItsExtension)
{
    const struct {
        QString name;
        bool isFolder;
        // Only the last suffix is left out: report.final.pdf selects report.final. The leading dot
        // of .profile starts no suffix.
        QString selected;
    } cases[] = {
        {u"report.final.pdf"_s, false, u"report.final"_s},
        {u"Archive"_s, false, u"Archive"_s},
        {u"photos.2023"_s, true, u"photos.2023"_s},
        {u"Mail.app"_s, false, u"Mail"_s}, // a package is not a folder
        {u".profile"_s, false, u".profile"_s},
        {u"𝄞 clef.txt"_s, false, u"𝄞 clef"_s}, // counted in UTF-16 units
    };
    for (const auto& c : cases) {
        FieldWindow shown(c.name, c.isFolder);
        ASSERT_TRUE(shown.waitForSelection()) << c.name.toStdString();
        // The clef sign takes two UTF-16 units, so its stem is 7 units long; counting 6 characters
        // would lose the final f.
        EXPECT_EQ(shown.field->selectedText(), c.selected) << c.name.toStdString();
        EXPECT_EQ(shown.field->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }

    // Without a shown window nothing is selected and the keyboard stays.
    QWidget hidden;
    // Declared after its parent so that it is destroyed first; otherwise the parent would delete
    // an object on the stack.
    InlineNameField field(u"a.txt"_s, false, {}, &hidden);
    QCoreApplication::processEvents();
    EXPECT_FALSE(field.hasSelectedText());
}

TEST(InlineNameFieldTest, ReturnAndTabCommitEscapeAndClicksOutsideCancelOnce)
{
    const struct {
        const char* what;
        std::function<void(FieldWindow&)> end;
        // The trailing space in the expected text shows that a commit is not trimmed.
        std::optional<QString> result;
    } cases[] = {
        {"Return commits as typed", [](FieldWindow& w) { QTest::keyClick(w.field, Qt::Key_Return); }, u"changed "_s},
        {"Tab commits", [](FieldWindow& w) { QTest::keyClick(w.field, Qt::Key_Tab); }, u"changed "_s},
        {"Escape cancels after a change", [](FieldWindow& w) { QTest::keyClick(w.field, Qt::Key_Escape); }, std::nullopt},
        {"a left click beside it cancels",
         [](FieldWindow& w) { QTest::mouseClick(w.other, Qt::LeftButton, {}, QPoint(10, 10)); }, std::nullopt},
        {"a right click beside it cancels",
         [](FieldWindow& w) { QTest::mouseClick(w.other, Qt::RightButton, {}, QPoint(10, 10)); }, std::nullopt},
    };
    for (const auto& c : cases) {
        FieldWindow shown(u"name.txt"_s, false);
        ASSERT_TRUE(shown.waitForSelection()) << c.what;
        shown.field->setText(u"changed "_s);
        // A click inside only moves the insertion point.
        QTest::mouseClick(shown.field, Qt::LeftButton, {}, QPoint(3, shown.field->height() / 2));
        EXPECT_FALSE(shown.field->isFinished()) << c.what;
        c.end(shown);
        EXPECT_TRUE(shown.results.isEmpty()) << c.what << ": delivered on a later turn";
        // Later ends (focus leaving, another key) change nothing.
        shown.other->setFocus();
        // In the cancel cases a field still listening would now add a commit as a second result.
        QTest::keyClick(shown.field, Qt::Key_Return);
        QTest::qWait(10);
        ASSERT_EQ(shown.results.size(), 1) << c.what;
        EXPECT_EQ(shown.results.first(), c.result) << c.what;
    }
}

TEST(InlineNameFieldTest, AFieldTornDownWhileEditingHandsBackACancel)
{
    // Outlives window and the field, as the callback holds a reference to it.
    QList<std::optional<QString>> results;
    QWidget window;
    window.show();
    auto* field = new InlineNameField(u"a.txt"_s, false, [&](std::optional<QString> text) { results.append(text); }, &window);
    field->setText(u"typed"_s);
    delete field;
    QTest::qWait(10);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first(), std::nullopt);
    // Its filter went with it: clicks elsewhere are safe.
    QTest::mouseClick(&window, Qt::LeftButton);
    EXPECT_EQ(results.size(), 1);
}

} // namespace
