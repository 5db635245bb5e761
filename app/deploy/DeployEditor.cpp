/*
 * Edits a private copy of a deploy recipe and hands a finished copy to the save callback. The
 * widgets are filled from the recipe first and connected afterwards; from then on user edits are
 * written straight into the recipe. Edits that can affect the folder label or whether saving is
 * allowed then call update(), which derives both from the recipe again. The server box is backed
 * by a parallel list of sites that fillServers rebuilds together with it, so an index in one is
 * valid in the other. The dialog does not close itself on save.
 */
#include "DeployEditor.h"

#include "DeployTexts.h"
#include "Deploys.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLineEdit* deployEditorField(const QString& placeholder, bool monospaced, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    if (monospaced) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        field->setFont(mono);
    }
    return field;
}

QLabel* deployEditorHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(12, QFont::DemiBold));
    return label;
}

// Strips spaces and tabs alone, where QString::trimmed would take line breaks and other white
// space too. For " a b" followed by a tab, begin stops at 1 and end at 4, giving "a b". In a text
// of blanks only, begin meets end and the result is empty.
QString deployEditorTrimBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Order and duplicates are kept, and empty pieces are dropped: "node_modules, , *.tmp," splits
// into four pieces and yields two patterns. There is no escape, so a pattern cannot contain a
// comma.
QStringList DeployEditor::splitExcludes(const QString& text)
{
    QStringList patterns;
    for (const QString& piece : text.split(u','))
        if (const QString trimmed = deployEditorTrimBlanks(piece); !trimmed.isEmpty())
            patterns.append(trimmed);
    return patterns;
}

// The recipe and its sync get separate ids but start with the same name.
DeployRecipe DeployEditor::newRecipe(const QList<SFTPServer>& savedSites)
{
    DeployRecipe recipe;
    recipe.id = QUuid::createUuid();
    recipe.name = localized(u"Deploy"_s);
    recipe.sync.id = QUuid::createUuid();
    recipe.sync.name = recipe.name;
    // With no saved site an empty server is stored rather than none, so the optional is set in
    // both cases and the next line can read its start path.
    recipe.sync.remoteServer = savedSites.isEmpty() ? SFTPServer{} : savedSites.first();
    recipe.sync.targetPath = recipe.sync.remoteServer->startPath;
    return recipe;
}

DeployEditor::DeployEditor(const DeployRecipe& recipe, std::function<void(const DeployRecipe&)> onSave,
                           std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), recipe_(recipe), onSave_(std::move(onSave)), onCancel_(std::move(onCancel))
{
    // Read at each click on Choose, so a different function assigned after construction takes
    // effect.
    chooseFolder = ToolWindowKit::askForFolder;
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized(u"Deploy Recipe"_s));
    setFixedWidth(580);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* heading = new QLabel(localized(u"Deploy Recipe"_s), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(systemFont(13, QFont::Bold));
    layout->addWidget(heading);

    name_ = deployEditorField(localized(u"Name"_s), false, this);
    name_->setText(recipe_.name);
    layout->addWidget(name_);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(localized(u"Folder to deploy"_s), this));
    folder_ = new QLabel(this);
    folder_->setTextFormat(Qt::PlainText);
    // This dimmed palette is used again for the note above the buttons.
    QPalette secondary = folder_->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    folder_->setPalette(secondary);
    folder_->setMinimumWidth(60);
    folderRow->addWidget(folder_, 1);
    choose_ = new QPushButton(localized(u"Choose…"_s), this);
    choose_->setAutoDefault(false);
    folderRow->addWidget(choose_);
    layout->addLayout(folderRow);

    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(new QLabel(localized(u"Server"_s), this));
    server_ = new QComboBox(this);
    serverRow->addWidget(server_, 1);
    layout->addLayout(serverRow);

    serverFolder_ = deployEditorField(localized(u"Folder on the server, e.g. /var/www/site"_s), false, this);
    serverFolder_->setText(recipe_.sync.targetPath);
    layout->addWidget(serverFolder_);

    archive_ = new QCheckBox(localized(u"Move items only on the server to its archive folder"_s), this);
    archive_->setChecked(recipe_.sync.extras == SyncTask::Extras::remove);
    layout->addWidget(archive_);

    excludes_ = deployEditorField(localized(u"Leave out, e.g. node_modules, *.tmp, build/*"_s), false, this);
    // The separator matches what splitExcludes reads, so the list comes back unchanged when the
    // user edits around it, as long as no pattern holds a comma or has blanks at its ends.
    excludes_->setText(recipe_.sync.excludes.join(u", "_s));
    layout->addWidget(excludes_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    layout->addWidget(deployEditorHeading(localized(u"Before the sync, on this computer (optional)"_s), this));
    before_ = deployEditorField(localized(u"e.g. npm run build"_s), true, this);
    before_->setText(recipe_.before);
    layout->addWidget(before_);
    layout->addWidget(deployEditorHeading(localized(u"After the sync, on the server (optional)"_s), this));
    after_ = deployEditorField(localized(u"e.g. sudo systemctl reload nginx"_s), true, this);
    after_->setText(recipe_.after);
    layout->addWidget(after_);

    auto* note = new QLabel(
        localized(u"Commands run exactly as written, only when you deploy. Do not put passwords in them."_s), this);
    note->setWordWrap(true);
    note->setFont(systemFont(11));
    note->setPalette(secondary);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(localized(u"Save"_s), this);
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // Needs server_ to exist and fills the box before its signal is connected.
    fillServers();

    // The line edits use textEdited, which reports typing by the user but not setText, so filling
    // a field from code does not write back into the recipe.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        recipe_.name = text;
        update();
    });
    connect(choose_, &QPushButton::clicked, this, [this] {
        // A missing chooser and a cancelled dialog both give no value, and the source folder stays
        // as it was.
        if (const std::optional<QString> folder =
                chooseFolder ? chooseFolder(this, localized(u"Folder to deploy"_s), recipe_.sync.sourcePath)
                             : std::nullopt) {
            recipe_.sync.sourcePath = *folder;
            update();
        }
    });
    connect(server_, &QComboBox::activated, this, [this](int index) {
        // The index belongs to the list as it was when the user picked, so the site is copied out
        // before fillServers reads the list again. A recipe server that is no longer needed as an
        // extra row disappears with that rebuild.
        if (index >= 0 && index < pickerSites_.size())
            recipe_.sync.remoteServer = pickerSites_[index];
        fillServers();
        update();
    });
    connect(serverFolder_, &QLineEdit::textEdited, this, [this](const QString& text) {
        recipe_.sync.targetPath = text;
        update();
    });
    connect(archive_, &QCheckBox::toggled, this, [this](bool on) {
        recipe_.sync.extras = on ? SyncTask::Extras::remove : SyncTask::Extras::keep;
    });
    // Just the recipe gets the split list; the field keeps the text as typed, so a comma or space
    // at the end is not taken away while the user is still writing.
    connect(excludes_, &QLineEdit::textEdited, this,
            [this](const QString& text) { recipe_.sync.excludes = splitExcludes(text); });
    connect(before_, &QLineEdit::textEdited, this, [this](const QString& text) {
        recipe_.before = text;
        update();
    });
    connect(after_, &QLineEdit::textEdited, this, [this](const QString& text) {
        recipe_.after = text;
        update();
    });
    connect(cancel_, &QPushButton::clicked, this, &DeployEditor::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (!save_->isEnabled())
            return;
        // The defaults below go into a copy, so they do not stick while the dialog is open. If the
        // owner leaves it open after a save with source folder A and the user then picks B, an
        // empty beforeFolder becomes B on the next save, not A.
        DeployRecipe saved = recipe_;
        saved.sync.name = saved.name;
        // The first step runs in the deployed folder unless the recipe already names another one,
        // which is kept.
        if (saved.beforeFolder.isEmpty())
            saved.beforeFolder = saved.sync.sourcePath;
        if (onSave_)
            onSave_(saved);
    });
    // Sets the folder label and the state of Save for the recipe as it came in, before the first
    // edit.
    update();
}

// Rebuilds the box and pickerSites_ in step: each row is added at the same position in both. The
// list of sites is fetched anew on each call, so rows can move, and the selection is found again
// by value instead of by index.
void DeployEditor::fillServers()
{
    // Clearing and refilling changes the current index several times; the blocker keeps these
    // steps from being signalled.
    const QSignalBlocker blocker(server_);
    server_->clear();
    pickerSites_ = Deploys::recentServers();
    for (const SFTPServer& site : pickerSites_)
        server_->addItem(site.displayName());
    // A recipe can hold a server that is not among the recent ones. It gets a row of its own at
    // the end, so opening the editor does not switch the recipe to another server.
    if (recipe_.sync.remoteServer && !pickerSites_.contains(*recipe_.sync.remoteServer)) {
        const SFTPServer& own = *recipe_.sync.remoteServer;
        pickerSites_.append(own);
        // A server without a host, as newRecipe stores when there are no saved sites, has nothing
        // to name it, so the row says that there are none.
        server_->addItem(own.host.isEmpty() ? localized(u"No saved SFTP sites"_s) : own.displayName());
    }
    const SFTPServer current = recipe_.sync.remoteServer.value_or(SFTPServer{});
    // When the recipe has no server and no equal entry is found, indexOf gives -1, which leaves
    // the box without a selection.
    server_->setCurrentIndex(int(pickerSites_.indexOf(current)));
}

// Despite sharing its name with QWidget::update(), this asks for no repaint; it brings the folder
// label and the Save button in line with recipe_. A handler that changes a value either of them
// depends on has to call it.
void DeployEditor::update()
{
    // Shortened to a fixed 320 pixels, not to the label's current width, so it need not run again
    // on a resize. The tooltip carries the full path.
    folder_->setText(
        folder_->fontMetrics().elidedText(DeployTexts::folderLabel(recipe_.sync.sourcePath), Qt::ElideMiddle, 320));
    folder_->setToolTip(recipe_.sync.sourcePath);
    // A name of blanks only counts as empty here, on top of the recipe's own checks. The trimmed
    // text is used for the test alone; the name is saved as typed.
    save_->setEnabled(!recipe_.problem() && !deployEditorTrimBlanks(recipe_.name).isEmpty());
}

// Without a callback the dialog closes in the usual way; with one, the owner decides when it goes.
// Edits made so far stay in recipe_ and are not passed to the callback.
void DeployEditor::reject()
{
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}
