#pragma once
// The alerts, questions and folder chooser of the file operations, behind one
// small interface that tests replace. While the window an alert belongs to
// exists it is window-modal on it; without one it is application-modal, and
// still a dialog of the window the user is in (questionWindow()), framed and
// centred on it. The first button confirms; any other ending cancels. GUI
// thread only.

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

// A question with its buttons, and for the naming sheets a text field.
struct FileQuestion {
    QString message;
    QString informativeText;    // may be empty
    QStringList buttons;        // the first confirms; the last cancels
    bool critical = false;      // the critical (warning) style
    bool destructive = false;   // the first button destroys something
    std::optional<QString> field; // the text field's starting text
    int fieldSelection = -1;    // UTF-16 units selected from the start; -1 none
    QSize fieldSize{};          // the field's fixed size; invalid: 320 wide

    bool operator==(const FileQuestion&) const = default;
};

class FileAlertPresenter {
public:
    // `fieldText` is the field's text as typed (empty without a field).
    using Answer = std::function<void(bool confirmed, const QString& fieldText)>;

    virtual ~FileAlertPresenter() = default;

    // An application-modal alert with one button; `informativeText` may be empty.
    virtual void alert(const QString& message, const QString& informativeText) = 0;

    // An alert with "OK" on `window` (application-modal when it is gone).
    virtual void alert(QWidget* window, const QString& message);
    // Asks `question` on `window`; `answer` runs once it is answered.
    virtual void ask(QWidget* window, const FileQuestion& question, Answer answer);
    // A folder chooser on `window` whose accept button says `prompt`;
    // `chosen` runs only when a folder was chosen.
    virtual void chooseFolder(QWidget* window, const QString& prompt, const QString& message,
                              std::function<void(const QUrl&)> chosen);

    // The installed presenter (message boxes until replaced).
    static FileAlertPresenter& current();
    // Installs `presenter` (not owned); nullptr puts the message boxes back.
    static void install(FileAlertPresenter* presenter);
};
