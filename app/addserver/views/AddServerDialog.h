#pragma once
// The add-server tool window's content: the saved-site column (230 wide) and
// the "Session" box with the file-protocol pop-up and the current kind's
// form in dialog mode, above the button bar (a spinner while busy, Save, the
// message line, Log In and Cancel or Close). The content is at least 720 by
// 440 points and fills the window, on the look's surface colour; the message
// line shows every line of its text, wrapped to the bar's width, and the bar
// grows by the lines it needs. Return presses Log In while it is enabled;
// Escape presses Cancel or Close.
//
// The view draws its AddServerView and forwards the user's actions to it;
// the form views write straight into the models. The object-store form is
// made afresh whenever the kind changes, so S3 and R2 never share view
// state. Main thread only.

#include "app/addserver/AddServerView.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AddServerSiteRow;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class AddServerDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 720;
    static constexpr int contentHeight = 440;
    static constexpr int siteColumnWidth = 230;
    static constexpr int kindPopupWidth = 200;

    // Takes the model as a child.
    explicit AddServerDialog(AddServerView* model, QWidget* parent = nullptr);

    AddServerView& model() const { return *model_; }

    // Installs the "addserver" maker of the tool windows.
    static void installMaker();

    // ---- Parts
    QWidget* content() const { return content_; }
    QWidget* siteColumn() const { return siteColumn_; }
    QComboBox* kindPopup() const { return kindPopup_; }
    // The form of the current kind (SFTPView, FTPView, WebDAVView,
    // ObjectStoreView or ConnectToServerView).
    QWidget* form() const { return form_; }
    QProgressBar* spinner() const { return spinner_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* logInButton() const { return logIn_; }
    QPushButton* closeButton() const { return close_; }
    QToolButton* removeButton() const { return remove_; }
    QLabel* savedSitesHeader() const { return header_; }
    // The New Site row first, then one row per saved site.
    const QList<AddServerSiteRow*>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildSiteColumn();
    QWidget* buildSession();
    QWidget* buildButtonBar();
    void showSites();
    void showSelection();
    void showForm();
    void showBar();

    AddServerView* model_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* siteColumn_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* header_ = nullptr;
    QList<AddServerSiteRow*> rows_;
    QToolButton* remove_ = nullptr;
    QComboBox* kindPopup_ = nullptr;
    QVBoxLayout* formLayout_ = nullptr;
    QPointer<QWidget> form_;
    std::optional<AddServerKind> formKind_;
    QProgressBar* spinner_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* logIn_ = nullptr;
    QPushButton* close_ = nullptr;
};
