/*
 * Drives the language section the way a user would: it looks widgets up by object name, clicks
 * buttons, picks entries and reads back labels, rows and picker items. Every test gets a section
 * built on its own LanguageSettings, with a scripted presenter answering panels and alerts, so
 * chosenItem must be set before a button that opens a panel is clicked. Checks cover both the
 * widgets and the pack files on disk.
 */
#include "FakeLanguagePresenter.h"
#include "LocalizationFixture.h"
#include "QtPrinters.h"

#include "app/localization/LanguageSection.h"
#include "app/localization/LanguageSettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

class LanguageSectionTest : public LocalizationFixture {
protected:
    void SetUp() override
    {
        LocalizationFixture::SetUp();
        // A fatal failure here makes GoogleTest skip the test body. The expectations about the
        // restart row depend on English being the running language.
        ASSERT_EQ(Localization::currentCode(), u"en"_s); // this run is English
        settings_ = std::make_unique<LanguageSettings>();
        presenter_ = std::make_shared<FakeLanguagePresenter>();
        settings_->setPresenter(presenter_);
        section_ = std::make_unique<LanguageSection>(*settings_);
        section_->show();
    }

    void TearDown() override
    {
        // The section was built on a reference to the settings, so it has to be destroyed before
        // them.
        section_.reset();
        settings_.reset();
        LocalizationFixture::TearDown();
    }

    // Searches all descendants of the section by object name. A missing widget is recorded as a
    // non-fatal failure, since ASSERT macros need a void function, and null is still returned.
    template <typename T>
    T* find(const QString& name) const
    {
        T* widget = section_->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    QComboBox* picker() const { return find<QComboBox>(u"languagePicker"_s); }

    // Flattens each entry to "text=data", for example "English=en", so one list comparison covers
    // order, labels and stored codes.
    QStringList pickerItems() const
    {
        QStringList items;
        for (int i = 0; i < picker()->count(); ++i)
            items << picker()->itemText(i) + u'=' + picker()->itemData(i).toString();
        return items;
    }

    // Counts only rows that are not explicitly hidden, so a row that is kept but hidden reads as
    // absent.
    QList<QWidget*> packRows() const
    {
        QList<QWidget*> rows;
        for (QWidget* row : section_->findChildren<QWidget*>(u"packRow"_s))
            if (!row->isHidden())
                rows << row;
        return rows;
    }

    // Stands in for a user's pick. An unknown code stops this helper only, not the calling test.
    void choose(const QString& code)
    {
        const int index = picker()->findData(code);
        ASSERT_GE(index, 0) << code.toStdString();
        picker()->setCurrentIndex(index);
        // QComboBox emits activated only for user interaction, not for setCurrentIndex, so the
        // signal is sent by hand.
        Q_EMIT picker()->activated(index);
    }

    std::unique_ptr<LanguageSettings> settings_;
    std::shared_ptr<FakeLanguagePresenter> presenter_;
    std::unique_ptr<LanguageSection> section_;
};


TEST_F(LanguageSectionTest, ShowsThePickerAndNoPacks)
{
    EXPECT_EQ(section_->title(), u"Language"_s);
    EXPECT_EQ(picker()->width(), 230);
    EXPECT_EQ(pickerItems(), (QStringList{u"Follow system (English)=system"_s, u"English=en"_s}));
    EXPECT_EQ(picker()->currentData().toString(), u"system"_s);
    EXPECT_TRUE(find<QWidget>(u"restartRow"_s)->isHidden());
    EXPECT_FALSE(find<QLabel>(u"noPacksLabel"_s)->isHidden());
    EXPECT_TRUE(find<QLabel>(u"messageLabel"_s)->isHidden());
    EXPECT_TRUE(packRows().isEmpty());
}

TEST_F(LanguageSectionTest, InstallsChoosesRestartsAndRemovesAPack)
{
    // Two of the four English texts are translated here, which gives "2 of 4" in the summary
    // below; "v3" comes from the manifest's version.
    presenter_->chosenItem = makePack(u"de.lproj"_s, R"("Cancel" = "Abbrechen"; "Copy" = "Kopieren";)",
                                      R"({"code": "de", "name": "Deutsch", "version": "3"})");
    find<QPushButton>(u"addPackButton"_s)->click();

    // Fatal, because the next lines index the first row.
    ASSERT_EQ(packRows().size(), 1);
    EXPECT_EQ(packRows()[0]->findChild<QLabel*>(u"packTitle"_s)->text(), u"Deutsch  ·  de"_s);
    EXPECT_EQ(packRows()[0]->findChild<QLabel*>(u"packSummary"_s)->text(), u"2 of 4 texts translated  ·  v3"_s);
    // Looked up directly because find() would record a failure if the label no longer existed, and
    // both absent and hidden are accepted here.
    const QLabel* noPacks = section_->findChild<QLabel*>(u"noPacksLabel"_s);
    EXPECT_TRUE(noPacks == nullptr || noPacks->isHidden());
    EXPECT_EQ(find<QLabel>(u"messageLabel"_s)->text(), u"Language pack “Deutsch” added. Pick it in the list above."_s);
    EXPECT_FALSE(find<QLabel>(u"messageLabel"_s)->isHidden());
    EXPECT_EQ(pickerItems(), (QStringList{u"Follow system (English)=system"_s, u"English=en"_s, u"Deutsch=de"_s}));

    choose(u"de"_s);
    EXPECT_EQ(Localization::preference(), u"de"_s);
    EXPECT_FALSE(find<QWidget>(u"restartRow"_s)->isHidden());
    EXPECT_TRUE(find<QLabel>(u"messageLabel"_s)->isHidden()); // a new choice clears the status line
    // Following the system means English, which is already running, so no restart is offered.
    choose(u"system"_s);
    EXPECT_TRUE(find<QWidget>(u"restartRow"_s)->isHidden());
    choose(u"de"_s);
    find<QPushButton>(u"restartButton"_s)->click();
    EXPECT_EQ(presenter_->quitRequests, 1);
    EXPECT_TRUE(relaunchRequested());

    // The presenter's pressedButton is still 0, the index of the Remove button, so the
    // confirmation is accepted. The removed pack is the chosen one, hence the fall back to
    // "system" below.
    packRows()[0]->findChild<QPushButton*>(u"removeButton"_s)->click();
    // Widgets released with deleteLater stay findable until their deferred delete is delivered,
    // and no event loop runs here to do that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(packRows().isEmpty());
    EXPECT_FALSE(find<QLabel>(u"noPacksLabel"_s)->isHidden());
    EXPECT_EQ(picker()->currentData().toString(), u"system"_s);
    EXPECT_TRUE(find<QWidget>(u"restartRow"_s)->isHidden());
    EXPECT_FALSE(QFileInfo::exists(Localization::packsFolder() + u"/de"_s));
}

TEST_F(LanguageSectionTest, MalformedPackShowsTheErrorInRedAndChangesNothing)
{
    // The missing semicolon after the entry makes the strings file malformed.
    presenter_->chosenItem = makePack(u"fr"_s, R"("Cancel" = "Annuler")");
    find<QPushButton>(u"addPackButton"_s)->click();
    QLabel* message = find<QLabel>(u"messageLabel"_s);
    EXPECT_EQ(message->text(), u"The strings file could not be read. Check the quotes and semicolons."_s);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(0xD7, 0x26, 0x1E));
    EXPECT_TRUE(packRows().isEmpty());
    // Not even the packs folder is created for a refused pack.
    EXPECT_FALSE(QFileInfo::exists(Localization::packsFolder()));
    EXPECT_EQ(picker()->count(), 2);
}

TEST_F(LanguageSectionTest, ExportsAndOpensFolders)
{
    const QString target = TestHome::makeScratchFolder(u"export"_s);
    presenter_->chosenItem = target;
    find<QPushButton>(u"exportTemplateButton"_s)->click();
    EXPECT_TRUE(QFileInfo::exists(target + u"/Vorel Ruduzova Language Pack/README.txt"_s));
    EXPECT_EQ(find<QLabel>(u"messageLabel"_s)->text(),
              u"Template saved. Translate it, set the language code in pack.json, then use Add Language Pack…"_s);
    find<QPushButton>(u"openPacksFolderButton"_s)->click();
    EXPECT_EQ(presenter_->opened, QStringList{Localization::packsFolder()});
}

TEST_F(LanguageSectionTest, ShowingTheSectionRereadsPacksAddedElsewhere)
{
    // The pack arrives without passing through the section, so the rows stay empty until the next
    // show rereads the disk.
    installPack(u"ja"_s, R"("Cancel" = "キャンセル";)", R"({"code": "ja", "name": "日本語"})");
    EXPECT_TRUE(packRows().isEmpty());
    section_->hide();
    section_->show();
    ASSERT_EQ(packRows().size(), 1);
    EXPECT_EQ(pickerItems().last(), u"日本語=ja"_s);
}

} // namespace
