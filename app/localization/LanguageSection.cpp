/*
 * Builds the language group box: a picker, a restart row, the list of packs with their buttons,
 * and a message line. The widgets hold no state of their own: clicks and picks go straight to the
 * LanguageSettings object, and its signals make the section read the values again and redraw the
 * affected part. The fixed widgets are made once in the constructor, while the picker's items and
 * the pack rows are thrown away and made anew on each rebuild. Showing the section also asks the
 * settings to refresh.
 */
#include "LanguageSection.h"

#include "LanguageSettings.h"
#include "Localization.h"

#include "core/localization/TextFormat.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int pickerWidth = 230;

QColor secondaryColor(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(label));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// Empties a layout whose entries are plain widgets. Deleting a layout item doesn't delete its
// widget, so both are disposed of here; a nested layout's widgets would be left behind, which is
// why each pack row goes in as one widget that owns its labels and button.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A row may be going away from inside its own button's click.
        if (QWidget* widget = item->widget()) {
            // Deferred deletion leaves the widget alive until the event loop runs, so it is hidden
            // now to keep it from showing among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Keeps a reference to settings, which must therefore outlive the section. The order matters:
// every widget that the update methods touch exists before the signals are connected and the first
// fill runs.
LanguageSection::LanguageSection(LanguageSettings& settings, QWidget* parent)
    : QGroupBox(localized(u"Language"_s), parent)
    , settings_(settings)
{
    setObjectName(u"languageSection"_s);
    auto* layout = new QVBoxLayout(this);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(new QLabel(localized(u"App language"_s), this));
    pickerRow->addStretch();
    picker_ = new QComboBox(this);
    picker_->setObjectName(u"languagePicker"_s);
    picker_->setFixedWidth(pickerWidth);
    pickerRow->addWidget(picker_);
    layout->addLayout(pickerRow);

    restartRow_ = new QWidget(this);
    restartRow_->setObjectName(u"restartRow"_s);
    auto* restartLayout = new QHBoxLayout(restartRow_);
    restartLayout->setContentsMargins(0, 0, 0, 0);
    restartLayout->addWidget(smallLabel(localized(u"The language changes the next time Vorel Ruduzova starts."_s), restartRow_), 1);
    auto* restart = new QPushButton(localized(u"Restart Now"_s), restartRow_);
    restart->setObjectName(u"restartButton"_s);
    restartLayout->addWidget(restart);
    layout->addWidget(restartRow_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* heading = new QLabel(localized(u"Language Packs"_s), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(12);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    packsLayout_ = new QVBoxLayout;
    layout->addLayout(packsLayout_);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(localized(u"Add Language Pack…"_s), this);
    add->setObjectName(u"addPackButton"_s);
    auto* exportTemplate = new QPushButton(localized(u"Export Translation Template…"_s), this);
    exportTemplate->setObjectName(u"exportTemplateButton"_s);
    auto* openFolder = new QPushButton(localized(u"Open Packs Folder"_s), this);
    openFolder->setObjectName(u"openPacksFolderButton"_s);
    buttons->addWidget(add);
    buttons->addWidget(exportTemplate);
    buttons->addWidget(openFolder);
    buttons->addStretch();
    layout->addLayout(buttons);

    message_ = smallLabel(QString(), this);
    message_->setObjectName(u"messageLabel"_s);
    layout->addWidget(message_);

    // activated fires only on a user's pick, so setting the index in rebuildPicker can't call
    // choose() again.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        settings_.choose(picker_->itemData(index).toString());
    });
    connect(restart, &QPushButton::clicked, this, [this] { settings_.restartNow(); });
    connect(add, &QPushButton::clicked, this, [this] { settings_.addPack(); });
    connect(exportTemplate, &QPushButton::clicked, this, [this] { settings_.exportTemplate(); });
    connect(openFolder, &QPushButton::clicked, this, [this] { settings_.openPacksFolder(); });

    connect(&settings_, &LanguageSettings::entriesChanged, this, [this] {
        rebuildPicker();
        rebuildPacks();
    });
    // A new preference can change both the selected item and whether a restart is needed; the pack
    // rows don't depend on it.
    connect(&settings_, &LanguageSettings::preferenceChanged, this, [this] {
        rebuildPicker();
        updateRestartRow();
    });
    connect(&settings_, &LanguageSettings::messageChanged, this, &LanguageSection::updateMessage);

    // The signals report later changes only, so the current state is read once here.
    rebuildPicker();
    rebuildPacks();
    updateRestartRow();
    updateMessage();
}

void LanguageSection::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    // Picks up changes made while the section was hidden; any redraw then comes through the
    // connected signals.
    settings_.refresh();
}

void LanguageSection::rebuildPicker()
{
    // Clearing and refilling moves the current index several times; the blocker keeps those
    // passing values from being announced.
    const QSignalBlocker blocker(picker_);
    picker_->clear();
    // The system choice is always item 0, so entry i of the settings sits at index i + 1. Each
    // item carries its code as data, and that is what choose() receives.
    picker_->addItem(TextFormat::format(localized(u"Follow system (%@)"_s), {settings_.systemLanguageName()}),
                     QString::fromUtf16(Localization::systemPreference));
    for (const Localization::Entry& entry : settings_.entries())
        picker_->addItem(entry.name, entry.code);
    // If no item carries the stored preference, findData gives -1 and the picker shows no
    // selection.
    picker_->setCurrentIndex(picker_->findData(settings_.preference()));
}

// Replaces all rows, or puts a single hint in their place when there are no packs. Also runs from
// the constructor, where show() only marks a row to appear together with the section.
void LanguageSection::rebuildPacks()
{
    clearLayout(packsLayout_);
    const QList<Localization::Entry> packs = settings_.packEntries();
    if (packs.isEmpty()) {
        auto* empty = smallLabel(
            localized(u"No language packs added. A pack is a folder with a translated Localizable.strings; anyone can make one."_s), this);
        empty->setObjectName(u"noPacksLabel"_s);
        packsLayout_->addWidget(empty);
        empty->show(); // a child made while the section is visible starts hidden
        return;
    }
    for (const Localization::Entry& entry : packs) {
        auto* row = new QWidget(this);
        row->setObjectName(u"packRow"_s);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        // A pack named Deutsch with code de reads "Deutsch  ·  de".
        auto* title = new QLabel(entry.name + u"  ·  "_s + entry.code, row);
        title->setObjectName(u"packTitle"_s);
        lines->addWidget(title);
        auto* summary = smallLabel(entry.summary(), row);
        summary->setObjectName(u"packSummary"_s);
        lines->addWidget(summary);
        rowLayout->addLayout(lines, 1);
        auto* remove = new QPushButton(localized(u"Remove"_s), row);
        remove->setObjectName(u"removeButton"_s);
        // The entry is captured by value because packs, and the loop's reference into it, are gone
        // by the time the button is clicked.
        connect(remove, &QPushButton::clicked, this, [this, entry] { settings_.removePack(entry); });
        rowLayout->addWidget(remove);
        packsLayout_->addWidget(row);
        row->show();
    }
}

void LanguageSection::updateRestartRow()
{
    restartRow_->setVisible(settings_.needsRestart());
}

void LanguageSection::updateMessage()
{
    const std::optional<LanguageSettings::Message>& message = settings_.message();
    message_->setVisible(message.has_value());
    message_->setText(message ? message->text : QString());
    QPalette palette = message_->palette();
    // The label is reused for every message, so the colour is set each time; otherwise a notice
    // after an error would stay red.
    palette.setColor(QPalette::WindowText, message && message->isError ? QColor(0xD7, 0x26, 0x1E) : secondaryColor(this));
    message_->setPalette(palette);
}
