#include "FolderChooserDialog.h"

#include "app/looks/ToolWindowKit.h"
#include "core/filemodel/FileMetadata.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"

#include <QAbstractItemView>
#include <QDir>
#include <QItemSelectionModel>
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
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { typed_ = text; });
    // A folder the user picks in the list (by click or key) is their choice
    // now; the dialog writes its name into the field.
    for (auto* list : findChildren<QAbstractItemView*>()) {
        if (list->objectName() != u"listView"_s && list->objectName() != u"treeView"_s)
            continue;
        if (QItemSelectionModel* selection = list->selectionModel())
            connect(selection, &QItemSelectionModel::selectionChanged, this, [this, list] {
                if (list->hasFocus())
                    typed_.clear();
            });
    }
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
        std::optional<QString> folder = typedFolder(field_->text(), shown);
        if (!folder && !typed_.isEmpty())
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
