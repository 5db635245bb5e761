/*
 * Edits a copy of a sync task in a dialog. The constructor builds the fields and connects them to
 * handlers that write the user's change into task_. Where a change affects other fields, the
 * handler then calls update(), which fills the form from task_ again, shows or hides the rows that
 * depend on target and direction, and enables or disables Save. The leave-out line stays plain
 * text in its field until save() splits it. save() and reject() report through the two callbacks,
 * and closing the dialog is then up to the owner.
 */
#include "SyncEditor.h"

#include "app/looks/MiddleElidedLabel.h"
#include "SyncTextTone.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "app/remote/SFTPModel.h"
#include "app/schedule/ScheduleFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Blanks, tabs and the other horizontal white space; not line breaks.
QString syncEditorTrimmed(const QString& text)
{
    // Separator_Space takes in the no-break space as well as the plain one. A line break is a
    // control character, so it stays.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // For "\t a b " begin stops at 2 and end at 5, which gives "a b". In a text of nothing but
    // blanks begin runs up to end, the second loop does not start and the result is empty.
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QLabel* syncEditorNote(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    // Without this Qt guesses the format, and a text with something like a tag in it would be
    // drawn as rich text.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(systemFont(11));
    SyncTextTone::apply(note, PaletteColor::Role::secondaryLabel);
    return note;
}

// A titled picker: the title, the choices at their natural width, then space.
QWidget* syncEditorPicker(const QString& title, const QStringList& choices, QComboBox*& picker, QWidget* parent)
{
    // picker is an out parameter: the caller's member is set here. The label and the combo box
    // belong to the returned row, so hiding the row hides both.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    picker = new QComboBox(row);
    picker->addItems(choices);
    // Keeps the width in step with the choices when they change later, as they do when
    // fillServers() refills the server picker.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label->setBuddy(picker);
    line->addWidget(label);
    line->addWidget(picker);
    line->addStretch(1);
    return row;
}

// The row of a folder: its title, space, the path (secondary colour, one
// line, shortened in the middle) and "Choose…".
QWidget* syncEditorPathRow(const QString& title, MiddleElidedLabel*& path, QPushButton*& choose, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    // Starts empty; showPaths() puts the text in.
    path = new MiddleElidedLabel(QString(), row);
    path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SyncTextTone::apply(path, PaletteColor::Role::secondaryLabel);
    choose = new QPushButton(localized(u"Choose…"_s), row);
    // A push button in a dialog is auto-default unless told otherwise, and would take Return away
    // from Save while it has the focus.
    choose->setAutoDefault(false);
    line->addWidget(label);
    // The path takes the width left over, which keeps the button at the right edge.
    line->addWidget(path, 1);
    line->addWidget(choose);
    return row;
}

} // namespace

QList<SFTPServer> SyncEditor::savedSFTPSites()
{
    return SFTPModel::storedRecents();
}

QStringList SyncEditor::splitExcludes(const QString& text)
{
    // "node_modules, ,*.tmp" splits into "node_modules", " " and "*.tmp"; the middle piece trims
    // to nothing, so two patterns remain. There is no escape for a comma, so a pattern cannot
    // contain one.
    QStringList patterns;
    for (const QString& piece : text.split(u','))
        if (const QString trimmed = syncEditorTrimmed(piece); !trimmed.isEmpty())
            patterns.append(trimmed);
    return patterns;
}

SyncEditor::SyncEditor(const SyncTask& task, std::function<void(const SyncTask&)> onSave,
                       std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), task_(task), onSave_(std::move(onSave)), onCancel_(std::move(onCancel))
{
    // The handlers read this member at the click, so an owner can still replace it after
    // construction.
    chooseFolder = ToolWindowKit::askForFolder;
    setObjectName(u"syncEditor"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(localized(u"Sync"_s));
    // Only the width is fixed. The height follows the visible rows through adjustSize() in
    // update().
    setFixedWidth(formWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto* title = new QLabel(localized(u"Sync"_s), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(systemFont(13, QFont::Bold));
    stack->addWidget(title);

    name_ = new QLineEdit(task_.name, this);
    name_->setPlaceholderText(localized(u"Name"_s));
    stack->addWidget(name_);

    stack->addWidget(syncEditorPathRow(localized(u"Source"_s), source_, chooseSource_, this));

    stack->addWidget(syncEditorPicker(localized(u"Sync to"_s),
                                      {localized(u"A folder on this computer, a disk or a NAS"_s),
                                       localized(u"A folder on an SFTP server"_s)},
                                      targetKind_, this));

    // Groups the fields of an SFTP target, so that update() can swap them for localTarget_ in one
    // step.
    remoteTarget_ = new QWidget(this);
    auto* remote = new QVBoxLayout(remoteTarget_);
    remote->setContentsMargins(0, 0, 0, 0);
    remote->setSpacing(12);
    // Starts without choices; fillServers() adds them once the target is remote.
    remote->addWidget(syncEditorPicker(localized(u"Server"_s), {}, server_, remoteTarget_));
    serverFolder_ = new QLineEdit(remoteTarget_);
    serverFolder_->setPlaceholderText(localized(u"Folder on the server, e.g. /var/www/site"_s));
    remote->addWidget(serverFolder_);
    remote->addWidget(syncEditorNote(
        localized(
            u"Only one way, from this computer to the server. Files the server would lose go to .vorel-sync-archive there."_s),
        remoteTarget_));
    stack->addWidget(remoteTarget_);

    localTarget_ = syncEditorPathRow(localized(u"Target folder"_s), target_, chooseTarget_, this);
    stack->addWidget(localTarget_);

    // Holds the direction picker together with its switch and notes, because a remote target hides
    // them all at once.
    directionRow_ = new QWidget(this);
    auto* directionStack = new QVBoxLayout(directionRow_);
    directionStack->setContentsMargins(0, 0, 0, 0);
    directionStack->setSpacing(12);
    directionStack->addWidget(syncEditorPicker(localized(u"Direction"_s),
                                               {localized(u"One way: make the target match the source"_s),
                                                localized(u"Both ways: changes on either side go to the other"_s)},
                                               direction_, directionRow_));
    deletions_ =
        new QCheckBox(localized(u"Pass deletions on (the other side's copy goes to its archive folder)"_s), directionRow_);
    directionStack->addWidget(deletions_);
    // Both notes are built here, and update() shows the one that fits the direction.
    twoWayNote_ = syncEditorNote(
        localized(u"Files changed on both sides since the last sync are conflicts; you choose a side or keep both."_s),
        directionRow_);
    directionStack->addWidget(twoWayNote_);
    oneWayNote_ =
        syncEditorNote(localized(u"The target is made to match the source. Nothing is copied back."_s), directionRow_);
    directionStack->addWidget(oneWayNote_);
    stack->addWidget(directionRow_);

    stack->addWidget(syncEditorPicker(localized(u"Compare by"_s),
                                      {localized(u"Size and date"_s), localized(u"Contents (slower, reads files)"_s)},
                                      comparison_, this));
    extrasRow_ = syncEditorPicker(localized(u"Items only on the target"_s),
                                  {localized(u"Keep them"_s), localized(u"Move them to the archive folder"_s)}, extras_,
                                  this);
    stack->addWidget(extrasRow_);
    replacesDifferent_ = new QCheckBox(localized(u"Also replace files with the same date but another size"_s), this);
    stack->addWidget(replacesDifferent_);
    hidden_ = new QCheckBox(localized(u"Include hidden files"_s), this);
    stack->addWidget(hidden_);
    // The fields hold no schedule for this form: they read it from task_ through the first
    // function and write it back through the second. The update() after a write brings the
    // unattended note and the set-up problem up to date.
    schedule_ = new ScheduleFields([this] { return task_.schedule; },
                                   [this](const std::optional<Schedule>& schedule) {
                                       task_.schedule = schedule;
                                       update();
                                   },
                                   this);
    stack->addWidget(schedule_);
    whenConnected_ = new QCheckBox(localized(u"Also run when the disk or share is connected"_s), this);
    stack->addWidget(whenConnected_);
    unattended_ = syncEditorNote(
        localized(
            u"Runs by itself only while Vorel Ruduzova is open. Conflicts, unusually many removals or very large runs wait for you to check them."_s),
        this);
    stack->addWidget(unattended_);
    // The blank after each comma is for reading only; splitExcludes() trims it off again.
    excludes_ = new QLineEdit(task_.excludes.join(u", "_s), this);
    excludes_->setPlaceholderText(localized(u"Leave out, e.g. node_modules, *.tmp, build/*"_s));
    stack->addWidget(excludes_);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    problem_ = new QLabel(this);
    problem_->setObjectName(u"problem"_s);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setFont(systemFont(11));
    SyncTextTone::apply(problem_, PaletteColor::Role::orange);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(localized(u"Save"_s), this);
    // Makes Return press Save.
    save_->setDefault(true);
    bar->addWidget(problem_, 1);
    // While the problem label is hidden this stretch takes up the free width and keeps the buttons
    // at the right. While the label is visible, its stretch factor of 1 wins over the 0 here.
    bar->addStretch(0);
    bar->addWidget(cancel_);
    bar->addWidget(save_);
    stack->addLayout(bar);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        task_.name = text;
        update();
    });
    // With no chooser set, or with nothing chosen, task_ and the form stay as they were.
    connect(chooseSource_, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> folder =
                chooseFolder ? chooseFolder(this, localized(u"Choose the source folder."_s), task_.sourcePath)
                             : std::nullopt) {
            task_.sourcePath = *folder;
            update();
        }
    });
    connect(chooseTarget_, &QPushButton::clicked, this, [this] {
        // A new target starts beside the source.
        const QString near = task_.targetPath.isEmpty() ? task_.sourcePath : task_.targetPath;
        if (const std::optional<QString> folder =
                chooseFolder ? chooseFolder(this, localized(u"Choose the target folder."_s), near) : std::nullopt) {
            task_.targetPath = *folder;
            update();
        }
    });
    // activated comes from the user's choice, not from setCurrentIndex(). The calls in update()
    // therefore do not lead back into setTargetKind(), which would reset the target.
    connect(targetKind_, &QComboBox::activated, this, &SyncEditor::setTargetKind);
    // The index counts in pickerSites_, which fillServers() keeps in the same order as the items.
    // The folder already entered is left alone.
    connect(server_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < pickerSites_.size())
            task_.remoteServer = pickerSites_[index];
        update();
    });
    // textEdited is not sent for setText(), so update() can write this field without calling the
    // handler again.
    connect(serverFolder_, &QLineEdit::textEdited, this, [this](const QString& text) {
        task_.targetPath = text;
        update();
    });
    connect(direction_, &QComboBox::activated, this, [this](int index) {
        task_.direction = index == 0 ? SyncTask::Direction::oneWay : SyncTask::Direction::twoWay;
        update();
    });
    // Nothing in the form is shown or hidden by this value, so no update() follows. The same goes
    // for the comparison, extras, same-date and hidden-files handlers below.
    connect(deletions_, &QCheckBox::toggled, this, [this](bool on) { task_.propagatesDeletions = on; });
    connect(comparison_, &QComboBox::activated, this, [this](int index) {
        task_.comparison = index == 0 ? SyncTask::Comparison::sizeAndDate : SyncTask::Comparison::contents;
    });
    connect(extras_, &QComboBox::activated, this, [this](int index) {
        task_.extras = index == 0 ? SyncTask::Extras::keep : SyncTask::Extras::remove;
    });
    connect(replacesDifferent_, &QCheckBox::toggled, this, [this](bool on) { task_.replacesDifferent = on; });
    connect(hidden_, &QCheckBox::toggled, this, [this](bool on) { task_.includesHidden = on; });
    connect(whenConnected_, &QCheckBox::toggled, this, [this](bool on) {
        task_.runsWhenConnected = on;
        update();
    });
    connect(cancel_, &QPushButton::clicked, this, &SyncEditor::reject);
    connect(save_, &QPushButton::clicked, this, &SyncEditor::save);
    // Comes last because update() uses widgets made all through the constructor.
    update();
}

// Switching the kind starts the target afresh: a local path means nothing on a server, nor a
// server folder here. SFTP takes the first saved site and its start folder, while local clears
// both server and path.
void SyncEditor::setTargetKind(int kind)
{
    if (kind != 0) {
        const QList<SFTPServer> sites = savedSFTPSites();
        // With no saved site an empty server is stored, so remoteServer still holds a value.
        const SFTPServer server = sites.isEmpty() ? SFTPServer{} : sites.first();
        task_.remoteServer = server;
        task_.targetPath = server.startPath;
        // The direction row is hidden for a remote target, so a two-way choice made earlier has to
        // be undone here.
        task_.direction = SyncTask::Direction::oneWay;
    } else {
        task_.remoteServer.reset();
        task_.targetPath.clear();
    }
    update();
}

// Reads the saved sites again and rebuilds the picker, keeping pickerSites_ and the items index
// for index. Runs on each update() with a remote target.
void SyncEditor::fillServers()
{
    const QSignalBlocker blocker(server_);
    server_->clear();
    pickerSites_ = savedSFTPSites();
    for (const SFTPServer& site : pickerSites_)
        server_->addItem(site.displayName());
    const SFTPServer current = task_.remoteServer.value_or(SFTPServer{});
    // A server that is no longer among the saved sites gets an entry of its own, so opening the
    // form does not move the task to another one. With sites A and B saved and the task on C, the
    // items are A, B, C and index 2 is chosen.
    if (!pickerSites_.contains(current)) {
        pickerSites_.append(current);
        server_->addItem(current.host.isEmpty() ? localized(u"No saved SFTP sites"_s) : current.displayName());
    }
    // The step above made sure that current is in the list, so an index is found.
    server_->setCurrentIndex(int(pickerSites_.indexOf(current)));
}

// Brings the whole form in line with task_. It hides QWidget::update(), so within this class the
// name means this refresh and not a repaint.
void SyncEditor::update()
{
    const bool remote = task_.isRemote();
    const bool twoWay = task_.direction == SyncTask::Direction::twoWay;
    targetKind_->setCurrentIndex(remote ? 1 : 0);
    remoteTarget_->setVisible(remote);
    localTarget_->setVisible(!remote);
    if (remote) {
        fillServers();
        // setText() moves the cursor to the end, so writing the same text back would disturb
        // someone typing in the middle of the folder.
        if (serverFolder_->text() != task_.targetPath)
            serverFolder_->setText(task_.targetPath);
    }
    directionRow_->setVisible(!remote);
    direction_->setCurrentIndex(twoWay ? 1 : 0);
    deletions_->setVisible(twoWay);
    deletions_->setChecked(task_.propagatesDeletions);
    twoWayNote_->setVisible(twoWay);
    oneWayNote_->setVisible(!twoWay);
    comparison_->setCurrentIndex(task_.comparison == SyncTask::Comparison::contents ? 1 : 0);
    // What happens to items only on the target is a question for one-way syncs, so the row goes
    // away for two-way ones.
    extrasRow_->setVisible(!twoWay);
    extras_->setCurrentIndex(task_.extras == SyncTask::Extras::remove ? 1 : 0);
    replacesDifferent_->setChecked(task_.replacesDifferent);
    hidden_->setChecked(task_.includesHidden);
    whenConnected_->setVisible(!remote);
    // A changed state sends toggled, whose handler calls update() again. That inner run finds the
    // box already set, sends nothing more and returns.
    whenConnected_->setChecked(task_.runsWhenConnected);
    unattended_->setVisible(task_.schedule.has_value() || task_.runsWhenConnected);
    showPaths();

    const std::optional<SyncProblem> problem = task_.setupProblem();
    problem_->setVisible(problem.has_value());
    problem_->setText(problem ? problem->message() : QString());
    // A name made of blanks counts as empty here, but no problem text is shown for it.
    save_->setEnabled(!problem && !syncEditorTrimmed(task_.name).isEmpty());
    // Rows may have appeared or gone above, so the height is fitted again.
    adjustSize();
}

void SyncEditor::showPaths()
{
    source_->setFullText(task_.sourceLabel());
    // A remote folder is shown in serverFolder_, so the label of the hidden local row is emptied.
    target_->setFullText(task_.isRemote() ? QString() : task_.targetLabel());
}

// Public, so it can be called without the button; the check on save_ applies the conditions set in
// update() to such calls too.
void SyncEditor::save()
{
    if (!save_->isEnabled())
        return;
    // The patterns go into a second copy, so task() keeps those it was opened with.
    SyncTask saved = task_;
    saved.excludes = splitExcludes(excludes_->text());
    if (onSave_)
        onSave_(saved);
}

// Escape arrives here as well as the Cancel button. With a callback set the dialog does not close
// itself, so the callback has to see to that.
void SyncEditor::reject()
{
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}
