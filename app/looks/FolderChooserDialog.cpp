#include "FolderChooserDialog.h"

#include "app/looks/ToolWindowKit.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include <QAbstractItemView>
#include <QDir>
#include <QItemSelectionModel>
#include <QCompleter>
#include <QEvent>
#include <QLineEdit>

using namespace Qt::StringLiterals;

FolderChooserDialog::FolderChooserDialog(QWidget* owner, const QString& title, const QString& near,
                                         const QString& acceptLabel)
    : QFileDialog(owner, title, ToolWindowKit::chooserFolder(near))
{
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    if (!acceptLabel.isEmpty())
        setLabelText(QFileDialog::Accept, acceptLabel);
    watchField();
}

void FolderChooserDialog::watchField()
{
    // The desktop's own dialog has no name field of ours to read.
    auto* field = findChild<QLineEdit*>(u"fileNameEdit"_s);
    if (!field || field == field_)
        return;
    field_ = field;
    // What a key edits is the field as it stands when the key comes (the
    // dialog rewrites it without a word).
    // (Keys reach it through the completer's list while that shows.)
    field->installEventFilter(this);
    if (QCompleter* completer = field->completer(); completer && completer->popup())
        completer->popup()->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, &FolderChooserDialog::followEdit);
    // A folder the user picks in the list (by click or key) is their choice
    // now; the field shows its name.
    const auto chosenElsewhere = [this] { typedCounts_ = false; };
    for (auto* list : findChildren<QAbstractItemView*>()) {
        if (list->objectName() != u"listView"_s && list->objectName() != u"treeView"_s)
            continue;
        if (QItemSelectionModel* selection = list->selectionModel())
            connect(selection, &QItemSelectionModel::selectionChanged, this, [list, chosenElsewhere] {
                if (list->hasFocus())
                    chosenElsewhere();
            });
    }
}

bool FolderChooserDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (field_ && (watched == field_ || (field_->completer() && watched == field_->completer()->popup()))) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            before_ = field_->text();
            break;
        default:
            break;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

void FolderChooserDialog::followEdit(const QString& text)
{
    if (!typedCounts_ || before_ == typed_) {
        typed_ = text;
    } else if (text.startsWith(before_)) {
        typed_ += text.mid(before_.size()); // typed on at the end of what the dialog wrote
    } else if (before_.startsWith(text) && typed_.size() >= before_.size() - text.size()) {
        typed_.chop(before_.size() - text.size()); // taken back from the end
    } else {
        typed_ = text; // an edit inside what the dialog wrote: the field as it is now
    }
    typedCounts_ = true;
}

std::optional<QString> FolderChooserDialog::typedFolder(const QString& typed, const QString& shown)
{
    if (typed.isEmpty())
        return std::nullopt;
    QString path = PathExpander::expand(typed, QDir::homePath());
    if (!QDir::isAbsolutePath(path))
        path = PathExpander::expand(shown + u'/' + typed, QDir::homePath());
    // Followed as the dialog follows it: a link to a folder is a folder.
    const auto stat = FileStat::of(FileOps::encodePath(path), true);
    if (!stat || !stat->isDirectory())
        return std::nullopt;
    return path;
}

std::optional<QUrl> FolderChooserDialog::choose()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return chosen_;
}

void FolderChooserDialog::showEvent(QShowEvent* event)
{
    watchField();
    QFileDialog::showEvent(event);
}

void FolderChooserDialog::accept()
{
    chosen_.reset();
    if (field_ && field_->isVisible()) {
        const QString shown = directory().absolutePath();
        // The field as it shows (what the completer or a click in the list
        // put there too); else the keys as typed, where the dialog rewrote
        // the field under them into names of no folder.
        std::optional<QString> folder = typedFolder(field_->text(), shown);
        if (!folder && typedCounts_)
            folder = typedFolder(typed_, shown);
        if (folder) {
            chosen_ = QUrl::fromLocalFile(*folder);
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}

void FolderChooserDialog::done(int result)
{
    if (result != QDialog::Accepted) {
        chosen_.reset();
    } else if (!chosen_) {
        const QList<QUrl> urls = selectedUrls();
        if (!urls.isEmpty() && urls.first().isLocalFile())
            chosen_ = urls.first();
    }
    QFileDialog::done(result);
}
