#pragma once
// The alerts of the file operations (a failed undo, a selection that cannot
// be compressed), behind one small interface that tests replace. The
// application's presenter runs an application-modal message box with one
// button. GUI thread only.

#include <QString>

class FileAlertPresenter {
public:
    virtual ~FileAlertPresenter() = default;

    // `informativeText` may be empty.
    virtual void alert(const QString& message, const QString& informativeText) = 0;

    // The installed presenter (a message box until replaced).
    static FileAlertPresenter& current();
    // Installs `presenter` (not owned); nullptr puts the message box back.
    static void install(FileAlertPresenter* presenter);
};
