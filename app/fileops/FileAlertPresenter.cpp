#include "FileAlertPresenter.h"

#include <QMessageBox>

namespace {

class MessageBoxFileAlerts : public FileAlertPresenter {
public:
    void alert(const QString& message, const QString& informativeText) override
    {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(message);
        box.setInformativeText(informativeText);
        box.setStandardButtons(QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
};

FileAlertPresenter*& installedFileAlerts()
{
    static FileAlertPresenter* presenter = nullptr;
    return presenter;
}

} // namespace

FileAlertPresenter& FileAlertPresenter::current()
{
    static MessageBoxFileAlerts messageBox;
    FileAlertPresenter* installed = installedFileAlerts();
    return installed ? *installed : messageBox;
}

void FileAlertPresenter::install(FileAlertPresenter* presenter)
{
    installedFileAlerts() = presenter;
}
