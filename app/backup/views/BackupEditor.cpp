/*
 * Edits a working copy, task_, through a form whose fields write into it as they change; the
 * leave-out text is the exception and is parsed only in save. Changes to the name, folders, disk
 * and reminder also run refresh, which derives the notes, the reminder wording, the state of
 * "Save" and the sheet's height from task_ and the last disk probe. The probe leaves its result in
 * linkProblem_ and hardLinkNote_, which stay as they are until the next probe. problem() asks the
 * handed-in check first and falls back to linkProblem_. Saving and cancelling only call the
 * handlers, so closing the sheet is up to the owner wherever a cancel handler is set.
 */
#include "BackupEditor.h"

#include "app/localization/Localization.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ToolWindowKit.h"
#include "app/platform/SiblingApps.h"
#include "app/schedule/ScheduleFields.h"
#include "app/window/TabTitle.h"
#include "core/backup/BackupEngine.h"
#include "core/localization/TextFormat.h"
#include "core/platform/FileOps.h"
#include "core/platform/MountTable.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QColor editorOrange(0xff, 0x95, 0x00);

QString editorFolderText(const QString& path)
{
    return path.isEmpty() ? u"—"_s : TabTitle::abbreviatedPath(path);
}

QLabel* editorLine(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setEditorColor(QWidget* widget, const QColor& color)
{
    // Works on a copy of the widget's palette, so only the role in which a label draws its text
    // changes.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A stepper whose text is the looked-up format with its number: "last 10".
QSpinBox* editorStepper(const QString& format, int minimum, int maximum, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setFont(systemFont(12));
    const QString text = localized(format);
    // The number's mark splits the translated text, so a language may put words on either side:
    // "last %ld" gives the prefix "last " and no suffix, "%ld days" no prefix and the suffix "
    // days". The mark is three characters long, hence the 3. A text without it leaves the bare
    // number.
    const qsizetype at = text.indexOf(u"%ld"_s);
    box->setPrefix(at < 0 ? QString() : text.left(at));
    box->setSuffix(at < 0 ? QString() : text.mid(at + 3));
    // The range has to be set before the value: a new spin box ends at 99, so 120 months would be
    // cut to 99 if the value came first.
    box->setRange(minimum, maximum);
    box->setValue(std::clamp(value, minimum, maximum));
    return box;
}

std::optional<QUrl> askForBackupFolder(QWidget* parent, const QString& title, const QString& near)
{
    const std::optional<QString> folder = ToolWindowKit::askForFolder(parent, title, near);
    return folder ? std::optional<QUrl>(QUrl::fromLocalFile(*folder)) : std::nullopt;
}

} // namespace

BackupEditor::FolderChooser& BackupEditor::chooseFolder()
{
    // Shared by all editors; both "Add Folder…" and "Choose…" call whatever was last assigned
    // through this reference.
    static FolderChooser chooser = askForBackupFolder;
    return chooser;
}

SnapshotIO*& BackupEditor::diskIO()
{
    // Returns the pointer itself by reference, so an assignment holds for later probes of all
    // editors until it is set back to null. The object it points to is not owned here.
    static SnapshotIO* io = nullptr;
    return io;
}

// Each of the three callbacks may be empty and is tested before it is called. Fields get their
// first values before their signals are connected, so building the form doesn't write to task_.
BackupEditor::BackupEditor(const BackupTask& task, std::function<void(const BackupTask&)> onSave,
                           std::function<void()> onCancel, Check check, QWidget* parent)
    : QDialog(parent), task_(task), onSave_(std::move(onSave)), onCancel_(std::move(onCancel)), check_(std::move(check))
{
    setWindowTitle(localized(u"Backup"_s));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(600);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(editorLine(localized(u"Backup"_s), systemFont(13, QFont::DemiBold), this));

    if (task_.handoff) {
        auto* row = new QHBoxLayout;
        auto* symbol = new QLabel(this);
        symbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"arrow.down.app"_s, QSize(14, 14), secondary)));
        row->addWidget(symbol);
        handoff_ = editorLine(localizedFormat(u"%@ filled this in. Nothing runs until you save it and start it."_s,
                                              {siblingAppName(task_.handoff->app)}),
                              systemFont(11), this);
        handoff_->setObjectName(u"handoffNote"_s);
        handoff_->setWordWrap(true);
        setEditorColor(handoff_, secondary);
        row->addWidget(handoff_, 1);
        layout->addLayout(row);
    }

    name_ = new QLineEdit(task_.name, this);
    name_->setPlaceholderText(localized(u"Name"_s));
    layout->addWidget(name_);
    // Connected after the first text is set, because refresh touches labels and buttons that don't
    // exist yet at this point.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        task_.name = text;
        refresh();
    });

    layout->addWidget(editorLine(localized(u"Folders to back up"_s), systemFont(12, QFont::DemiBold), this));
    folders_ = new QVBoxLayout;
    folders_->setSpacing(4);
    layout->addLayout(folders_);
    addFolder_ = new QPushButton(localized(u"Add Folder…"_s), this);
    // Push buttons in a dialog take the Return key by default when focused; turning that off here
    // and on the other side buttons leaves Return to "Save".
    addFolder_->setAutoDefault(false);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(addFolder_);
    addRow->addStretch(1);
    layout->addLayout(addRow);
    connect(addFolder_, &QPushButton::clicked, this, &BackupEditor::addFolder);

    auto* disk = new QHBoxLayout;
    disk->addWidget(editorLine(localized(u"Backup disk"_s), font(), this));
    disk->addStretch(1);
    auto* destination = new MiddleElidedLabel(QString(), this);
    destination->setObjectName(u"destination"_s);
    destination->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setEditorColor(destination, secondary);
    destination_ = destination;
    disk->addWidget(destination_, 1);
    choose_ = new QPushButton(localized(u"Choose…"_s), this);
    choose_->setAutoDefault(false);
    disk->addWidget(choose_);
    layout->addLayout(disk);
    connect(choose_, &QPushButton::clicked, this, &BackupEditor::chooseDestination);

    note_ = editorLine(QString(), systemFont(11), this);
    note_->setObjectName(u"hardLinkNote"_s);
    note_->setWordWrap(true);
    setEditorColor(note_, editorOrange);
    layout->addWidget(note_);

    // Not connected to task_: the typed line is split into patterns only when saving, so the check
    // sees the old patterns until then.
    excludes_ = new QLineEdit(task_.excludes.join(u", "_s), this);
    excludes_->setPlaceholderText(localized(u"Leave out, e.g. node_modules, *.tmp, build/*"_s));
    layout->addWidget(excludes_);

    hidden_ = new QCheckBox(localized(u"Include hidden files"_s), this);
    hidden_->setChecked(task_.includesHidden);
    layout->addWidget(hidden_);
    connect(hidden_, &QCheckBox::toggled, this, [this](bool on) { task_.includesHidden = on; });
    verify_ = new QCheckBox(localized(u"Read back new files after each backup to check them"_s), this);
    verify_->setChecked(task_.verifyAfterRun);
    layout->addWidget(verify_);
    connect(verify_, &QCheckBox::toggled, this, [this](bool on) { task_.verifyAfterRun = on; });

    layout->addWidget(editorLine(localized(u"Keep"_s), systemFont(12, QFont::DemiBold), this));
    auto* keep = new QHBoxLayout;
    keep->setSpacing(14);
    // Pairs each stepper's text and range with the retention field it edits, so one loop builds
    // all of them. Only the count of last snapshots starts at 1; the others may go down to 0.
    const struct {
        QString format;
        int minimum = 0;
        int maximum = 0;
        qint64 BackupTask::Retention::*field = nullptr;
    } steppers[] = {
        {u"last %ld"_s, 1, 100, &BackupTask::Retention::keepLast},
        {u"%ld days"_s, 0, 60, &BackupTask::Retention::daily},
        {u"%ld weeks"_s, 0, 52, &BackupTask::Retention::weekly},
        {u"%ld months"_s, 0, 120, &BackupTask::Retention::monthly},
    };
    for (const auto& stepper : steppers) {
        QSpinBox* box = editorStepper(stepper.format, stepper.minimum, stepper.maximum,
                                      int(std::clamp<qint64>(task_.retention.*stepper.field, stepper.minimum,
                                                             stepper.maximum)),
                                      this);
        // A copy for the handler to keep, since the table it comes from is gone once the
        // constructor returns.
        const auto field = stepper.field;
        // As this comes after the value is set, a stored number outside the range stays in task_
        // until the user moves the stepper.
        connect(box, &QSpinBox::valueChanged, this, [this, field](int value) { task_.retention.*field = value; });
        retention_.append(box);
        keep->addWidget(box);
    }
    keep->addStretch(1);
    layout->addLayout(keep);

    // The fields read and write the schedule through these two functions, so task_ holds the one
    // copy of it.
    schedule_ = new ScheduleFields([this] { return task_.schedule; },
                                   [this](const std::optional<Schedule>& schedule) { task_.schedule = schedule; }, this);
    layout->addWidget(schedule_);

    auto* remind = new QHBoxLayout;
    reminder_ = new QSpinBox(this);
    reminder_->setFont(systemFont(12));
    reminder_->setRange(0, 90);
    reminder_->setValue(int(std::clamp<qint64>(task_.alertDays(), 0, 90)));
    reminderLabel_ = editorLine(QString(), systemFont(12), this);
    reminderLabel_->setObjectName(u"reminderLabel"_s);
    remind->addWidget(reminderLabel_);
    remind->addWidget(reminder_);
    remind->addStretch(1);
    layout->addLayout(remind);
    // task_ gets a reminder setting of its own only when the stepper moves; until then alertDays()
    // supplies the number shown.
    connect(reminder_, &QSpinBox::valueChanged, this, [this](int value) {
        task_.alertAfterDays = value;
        refresh();
    });

    layout->addStretch(1);
    auto* bottom = new QHBoxLayout;
    problem_ = editorLine(QString(), systemFont(11), this);
    problem_->setObjectName(u"problem"_s);
    problem_->setWordWrap(true);
    setEditorColor(problem_, editorOrange);
    bottom->addWidget(problem_, 1);
    cancel_ = new QPushButton(localized(u"Cancel"_s), this);
    cancel_->setAutoDefault(false);
    bottom->addWidget(cancel_);
    save_ = new QPushButton(localized(u"Save"_s), this);
    save_->setDefault(true);
    bottom->addWidget(save_);
    layout->addLayout(bottom);
    connect(cancel_, &QPushButton::clicked, this, &BackupEditor::reject);
    connect(save_, &QPushButton::clicked, this, &BackupEditor::save);

    // Both need the finished form: the rows go into folders_, and refresh sets labels and "Save".
    rebuildFolders();
    refresh();
}

void BackupEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (probedOnShow_)
        return;
    // A window can be shown more than once, and the probe blocks, so only the first show runs it.
    // A disk picked later is probed by chooseDestination.
    probedOnShow_ = true;
    if (!task_.destinationPath.isEmpty())
        probe(task_.destinationPath);
}

// Escape and the window's close button come here as well as "Cancel". With a handler set, the
// sheet is not closed here; the handler is only told.
void BackupEditor::reject()
{
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}

QStringList BackupEditor::excludes(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t'))
            ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        if (end > start)
            out.append(piece.mid(start, end - start));
    }
    return out;
}

// Worked out anew on each call from the current task_. The check's finding hides a link problem,
// which appears here only once the check has nothing to report.
std::optional<BackupProblem> BackupEditor::problem() const
{
    if (check_)
        if (std::optional<BackupProblem> found = check_(task_))
            return found;
    return linkProblem_;
}

// Returns a list of its own, which lets rebuildFolders take rows out of the layout while it walks
// them.
QList<QWidget*> BackupEditor::folderRows() const
{
    QList<QWidget*> out;
    for (int i = 0; i < folders_->count(); ++i)
        if (QWidget* row = folders_->itemAt(i)->widget())
            out.append(row);
    return out;
}

void BackupEditor::addFolder()
{
    // The next folder is most likely beside the last one added.
    const QString near = task_.sources.isEmpty() ? QString() : task_.sources.last();
    const std::optional<QUrl> chosen = chooseFolder()(this, localized(u"Add Folder"_s), near);
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = chosen->toLocalFile();
    // A folder already listed is ignored. The paths are compared as text, so each path has one row
    // and one "remove" button that names it.
    if (task_.sources.contains(path))
        return;
    task_.sources.append(path);
    rebuildFolders();
    refresh();
}

void BackupEditor::removeFolder(const QString& path)
{
    task_.sources.removeAll(path);
    rebuildFolders();
    refresh();
}

void BackupEditor::chooseDestination()
{
    const std::optional<QUrl> chosen =
        chooseFolder()(this, localized(u"Choose a backup disk."_s), task_.destinationPath);
    if (!chosen || chosen->isEmpty())
        return;
    task_.destinationPath = chosen->toLocalFile();
    probe(task_.destinationPath);
    refresh();
}

// Sorts the disk into three cases: hard links work, no kind of link works, or anything else. Only
// the second sets linkProblem_ and so blocks "Save".
void BackupEditor::probe(const QString& folder)
{
    const QUrl url = QUrl::fromLocalFile(folder);
    const BackupEngine::LinkProbe found =
        BackupEngine::probeLinks(url, diskIO() ? *diskIO() : SnapshotIO::system());
    // Cleared first, so the finding for an earlier disk can't keep "Save" disabled after a better
    // one is chosen.
    linkProblem_.reset();
    if (found.hardLink) {
        hardLinkNote_.reset();
    } else if (found.probeFile && !found.symbolicLink) {
        // No snapshot can go there at all: the reason is the one note.
        const auto mount = MountTable::mountOf(FileOps::encodePath(folder));
        // The message is given the file system's type, or an empty text where no mount is found
        // for the folder.
        linkProblem_ = BackupProblem::cannotLink(mount ? QString::fromUtf8(mount->fileSystemType) : QString());
        hardLinkNote_ = linkProblem_->message();
    } else {
        // Also reached when the probe file itself could not be made: that doesn't show that links
        // are impossible, so the task can still be saved.
        hardLinkNote_ = localized(u"This disk cannot share unchanged files between snapshots, so every snapshot is a full "
                                  u"copy and takes as much space as the folders themselves."_s);
    }
    refresh();
}

void BackupEditor::save()
{
    // save() can be called without the button, so it honours the button's state, which refresh
    // last set from the problem and the name.
    if (!save_->isEnabled())
        return;
    task_.excludes = excludes(excludes_->text());
    if (onSave_)
        onSave_(task_);
}

void BackupEditor::rebuildFolders()
{
    for (QWidget* row : folderRows()) {
        folders_->removeWidget(row);
        // The row is hidden at once but deleted only later, as this may run inside the click of
        // its own "remove" button. That button's handler holds the path removeFolder is working
        // with, and deleting it here would pull both away.
        row->hide();
        row->deleteLater();
    }
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (const QString& path : task_.sources) {
        auto* row = new QWidget(this);
        row->setObjectName(path);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(row);
        symbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"folder"_s, QSize(14, 14), secondary)));
        line->addWidget(symbol);
        auto* label = new MiddleElidedLabel(QString(), row);
        label->setObjectName(u"path"_s);
        label->setFont(systemFont(12));
        label->setFullText(editorFolderText(path));
        line->addWidget(label, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(u"remove"_s);
        remove->setAutoRaise(true);
        remove->setIcon(SymbolImage::icon(u"minus.circle"_s));
        line->addWidget(remove);
        // The path is captured by value, so the button still finds its folder after others were
        // added or removed, which an index would not.
        connect(remove, &QToolButton::clicked, this, [this, path] { removeFolder(path); });
        folders_->addWidget(row);
    }
}

void BackupEditor::refresh()
{
    destination_->setFullText(editorFolderText(task_.destinationPath));
    note_->setVisible(hardLinkNote_.has_value());
    note_->setText(hardLinkNote_.value_or(QString()));
    const qint64 days = task_.alertDays();
    // The "never" wording needs both zero days and a setting in the task itself.
    reminderLabel_->setText(days == 0 && task_.alertAfterDays
                                ? localized(u"Never remind me about overdue backups"_s)
                                : localized(u"Remind me when no backup succeeded for"_s));
    // The stepper beside the title carries the number with its unit ("7 days",
    // "1 day"), so the title does not say it a second time.
    const QString stepped = localizedFormat(u"%ld days"_s, {days});
    // The number is looked up in the finished text, because the unit may change with it: 7 gives
    // "7 days", so an empty prefix and the suffix " days", while 1 can give " day". Text before
    // the number goes into the prefix. If the number isn't found, both stay empty.
    const QString number = QString::number(days);
    const qsizetype at = stepped.indexOf(number);
    reminder_->setPrefix(at > 0 ? stepped.left(at) : QString());
    reminder_->setSuffix(at >= 0 ? stepped.mid(at + number.size()) : QString());
    const std::optional<BackupProblem> found = problem();
    // A disk that cannot hold snapshots is told once, in the note under it.
    problem_->setText(found && found != linkProblem_ ? found->message() : QString());
    // Stays true for an empty name as well as for one of spaces and tabs alone; one other
    // character is enough to allow saving.
    bool blank = true;
    for (const QChar c : task_.name)
        if (c != u' ' && c != u'\t')
            blank = false;
    save_->setEnabled(!found && !blank);
    // Wrapped lines that grew get their height: the sheet never cuts one off.
    if (isVisible() && layout()) {
        // Applies the new texts and visibility to the layout first; otherwise the height below
        // would be measured from the old ones.
        layout()->activate();
        // Labels that wrap need more height the narrower they are, so the height is asked for at
        // the present width.
        const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                         : layout()->totalMinimumSize().height();
        // The sheet only grows: when a note disappears, it keeps its height and doesn't jump under
        // the pointer.
        if (height() < needed)
            resize(width(), needed);
    }
}
