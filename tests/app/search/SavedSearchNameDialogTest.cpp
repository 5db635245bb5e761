/*
 * Tests the dialog that asks for a saved search's name, first on its own and then through the
 * presenter that runs it modally. askForName blocks until the dialog closes, so each answer is
 * scripted beforehand: whenModal starts a timer, and the dialog's own event loop fires it. Both
 * tests use the same prompt.
 */
#include "tests/support/QtPrinters.h"

#include "app/search/DialogSavedSearchPresenter.h"
#include "app/search/SavedSearchNameDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const SavedSearchPresenter::NamePrompt savePrompt{u"Save Search"_s, u"invoice"_s, u"Save"_s, u"Cancel"_s, true};

// Acts on the modal dialog once it is up (polled from the event loop the dialog runs).
void whenModal(std::function<void(SavedSearchNameDialog&)> act)
{
    // Heap-allocated under qApp because whenModal returns before askForName has even opened the
    // dialog; the timer must outlive this call.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        auto* dialog = qobject_cast<SavedSearchNameDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before acting so that it cannot fire again if act runs events; deleteLater,
        // since the timer is still emitting the signal that led here.
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start();
}

template <typename T>
T* child(const QWidget& parent, const QString& name)
{
    T* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

} // namespace

TEST(SavedSearchNameDialogTest, ShowsTheMessageFieldAndButtons)
{
    SavedSearchNameDialog dialog(savePrompt);
    dialog.show();
    EXPECT_EQ(child<QLabel>(dialog, u"message"_s)->text(), u"Save Search"_s);
    QLineEdit* field = child<QLineEdit>(dialog, u"nameField"_s);
    EXPECT_EQ(field->text(), u"invoice"_s);
    EXPECT_EQ(field->size(), QSize(260, 24));
    EXPECT_EQ(dialog.focusWidget(), field);
    QPushButton* confirm = child<QPushButton>(dialog, u"confirmButton"_s);
    EXPECT_EQ(confirm->text(), u"Save"_s);
    EXPECT_TRUE(confirm->isDefault());
    EXPECT_EQ(child<QPushButton>(dialog, u"cancelButton"_s)->text(), u"Cancel"_s);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
}

TEST(SavedSearchNameDialogTest, PresenterAnswersTheTypedNameOrNothing)
{
    DialogSavedSearchPresenter presenter;
    whenModal([](SavedSearchNameDialog& dialog) {
        dialog.findChild<QLineEdit*>(u"nameField"_s)->setText(u"  Bills "_s);
        dialog.findChild<QPushButton*>(u"confirmButton"_s)->click();
    });
    // The blanks survive: the presenter hands back the text as typed, and trimming is left to
    // SavedSearches.
    EXPECT_EQ(presenter.askForName(savePrompt), std::optional<QString>(u"  Bills "_s));

    whenModal([](SavedSearchNameDialog& dialog) {
        dialog.findChild<QLineEdit*>(u"nameField"_s)->setText(u"Bills"_s);
        dialog.findChild<QPushButton*>(u"cancelButton"_s)->click();
    });
    // The name typed before Cancel is dropped.
    EXPECT_EQ(presenter.askForName(savePrompt), std::nullopt);
}
