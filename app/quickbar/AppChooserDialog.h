#pragma once
// The dialog in which the user picks an installed application: a search
// field over the list of the catalogue's applications (AppCatalog), each by
// its name and icon. The applications that declare the type of a given file
// come first, the default one leading; the others follow by name. Typing
// filters the list at once (names and desktop-file ids, the catalogue's
// scores decide the order within each group); Up, Down, Page Up and Page Down
// move in the list while the field keeps the keys; Return or a double click
// chooses the current row, Escape cancels. While the catalogue's first scan
// runs the list waits for it and fills when it lands. Main thread only.

#include "app/quickbar/AppEntry.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

class AppChooserDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int scanPollInterval = 50; // milliseconds between looks at a running scan

    // `message` says what the choice is for; the programs of `typeOf`'s type
    // (by its name) lead; `acceptTitle` names the button that chooses.
    AppChooserDialog(const QString& message, const std::optional<QUrl>& typeOf, const QString& acceptTitle,
                     QWidget* parent = nullptr);

    // The rows for a query: those of `forType` that match, then the others of
    // `installed` that match and are not among them (by desktop-file path).
    // A blank query keeps every row: `forType` in its order, the others by
    // name; typed text keeps rows with a key that scores or contains it,
    // best score first within each group.
    static QList<AppEntry> rows(const QList<AppEntry>& installed, const QList<AppEntry>& forType,
                                const QString& query);

    // The application of the current row once the dialog was accepted.
    std::optional<AppEntry> chosen() const { return chosen_; }

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* acceptButton() const { return accept_; }
    // The rows shown now.
    const QList<AppEntry>& shownRows() const { return shown_; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();
    void waitForCatalogue();

    QList<AppEntry> forType_;
    QList<AppEntry> shown_;
    std::optional<AppEntry> chosen_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* accept_ = nullptr;
    QTimer* scanPoll_ = nullptr;
};
