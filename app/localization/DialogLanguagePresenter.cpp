/*
 * Puts up Qt file dialogs and message boxes, and hands paths to the desktop's file manager.
 * chooseItem and alert each run a nested event loop and return once the user has answered, with
 * window_ as the parent. reveal asks the file manager over D-Bus and falls back to openFolder when
 * that call fails.
 */
#include "DialogLanguagePresenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// A file dialog whose confirming button also takes a selected folder (a plain
// file dialog would step into it), so one panel chooses a file or a folder.
class FileOrFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        // Only a single existing path skips the base class; a typed name that doesn't exist still
        // goes through QFileDialog's own checks.
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo::exists(chosen.first())) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};
} // namespace

void DialogLanguagePresenter::setWindow(QWidget* window)
{
    window_ = window;
}

std::optional<QString> DialogLanguagePresenter::chooseItem(const OpenPanel& panel)
{
    FileOrFolderDialog dialog(window_, panel.message);
    // When both kinds are allowed, Qt's own dialog is forced, since a native panel has its own
    // rules for what its button takes.
    dialog.setOption(QFileDialog::DontUseNativeDialog, panel.canChooseFiles && panel.canChooseFolders);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
    if (panel.canChooseFiles) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

int DialogLanguagePresenter::alert(const QString& title, const QString& message, const QString& informativeText,
                                   const QStringList& buttons)
{
    QMessageBox box(window_);
    box.setWindowTitle(title);
    box.setWindowModality(window_ ? Qt::WindowModal : Qt::ApplicationModal);
    box.setText(message);
    box.setInformativeText(informativeText);
    QList<QAbstractButton*> made;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        made << box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!made.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    box.exec();
    // Positions in made match those in buttons. With two buttons the second is the only reject
    // button, so Escape counts as pressing it and gives 1. With an empty list Qt adds its own OK
    // button, which isn't in made, so the result is -1.
    return int(made.indexOf(box.clickedButton()));
}

void DialogLanguagePresenter::reveal(const QString& path)
{
    // The desktop's file manager interface; without one, open the folder.
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks for at most 3 seconds; a timeout also arrives as an error reply.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        openFolder(QFileInfo(path).path());
}

void DialogLanguagePresenter::openFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DialogLanguagePresenter::quitApplication()
{
    // Queued, so the quit runs from the event loop after the calling handler has returned.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
