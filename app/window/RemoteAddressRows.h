#pragma once
// The rows a tab shows in place of the folder's address row while it shows
// a server or a terminal.
//
// RemoteAddressRow picks the row for the connection's kind. SFTPAddressRow
// has Back, Forward, Up and Refresh and the remote path as a breadcrumb
// (the server's name, then one button per component) that a click beside
// the buttons turns into a text field; Return hands the text to the model
// and always closes the field, Escape or any new path closes it too.
// ObjectStoreAddressRow is the same for a bucket: the cloud in blue, the
// bucket's name, then one button per component of the prefix; a typed
// prefix is normalised first (blanks and leading slashes go, a slash ends
// it, the empty text is the bucket's top).
// FTPAddressRow shows the lock, "FTP" or "FTPS" with the server's name, and
// the path; WebDAVAddressRow the same for a WebDAV server ("WebDAV" or
// "WebDAV (http)"). TerminalAddressRow shows the session's title, its start
// folder and whether it runs on this computer or over SSH.
//
// When a row's field closes while it holds the keys (Return, Escape, a new
// path), returnFocus hands them back to the pane's list first, so that they
// never fall to the next widget in line, the other pane's list.
//
// The rows read their models and call them; they validate nothing. Main
// thread only.

#include "app/remote/RemoteConnection.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class FTPModel;
class NavigationButton;
class PaneModel;
class ObjectStoreModel;
class QHBoxLayout;
class QLabel;
class QAbstractButton;
class SFTPModel;
class TerminalSession;
class WebDAVModel;

class RemoteAddressRow final : public QWidget {
    Q_OBJECT
public:
    // `tab`, when given, is the pane's tab whose address editing (Ctrl+L)
    // the row answers; `returnFocus` gives the keys back to the pane's list.
    explicit RemoteAddressRow(const RemoteConnection& remote, PaneModel* tab = nullptr,
                              std::function<void()> returnFocus = {}, QWidget* parent = nullptr);

    QWidget* row() const { return row_; }

private:
    QWidget* row_ = nullptr;
};

class SFTPAddressRow final : public QWidget {
    Q_OBJECT
public:
    // Gives the keys back to the pane's list when the field closes with them.
    std::function<void()> returnFocus;

    explicit SFTPAddressRow(std::shared_ptr<SFTPModel> remote, QWidget* parent = nullptr);

    // "/" followed by the components up to and including `throughComponent`.
    static QString path(const QString& of, qsizetype throughComponent);

    bool isEditing() const { return isEditing_; }
    void beginEditing();
    void commitTypedPath();
    void endEditing();
    void goUp();
    void refresh();

    NavigationButton* backButton() const { return back_; }
    NavigationButton* forwardButton() const { return forward_; }
    NavigationButton* upButton() const { return up_; }
    NavigationButton* refreshButton() const { return refresh_; }
    // The server button first, then one per component.
    QList<QAbstractButton*> breadcrumbButtons() const { return crumbs_; }
    QLineEdit* editor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showBreadcrumb();
    void showButtons();

    std::shared_ptr<SFTPModel> remote_;
    bool isEditing_ = false;
    NavigationButton* back_ = nullptr;
    NavigationButton* forward_ = nullptr;
    NavigationButton* up_ = nullptr;
    NavigationButton* refresh_ = nullptr;
    QWidget* area_ = nullptr;
    QWidget* breadcrumb_ = nullptr;
    QHBoxLayout* breadcrumbLayout_ = nullptr;
    QList<QAbstractButton*> crumbs_;
    QLineEdit* editor_ = nullptr;
};

class ObjectStoreAddressRow final : public QWidget {
    Q_OBJECT
public:
    // Gives the keys back to the pane's list when the field closes with them.
    std::function<void()> returnFocus;

    explicit ObjectStoreAddressRow(std::shared_ptr<ObjectStoreModel> model, QWidget* parent = nullptr);

    // The components of `prefix` up to and including `throughComponent`,
    // each followed by "/".
    static QString prefixThrough(const QString& prefix, qsizetype throughComponent);

    bool isEditing() const { return isEditing_; }
    void beginEditing();
    void commitTypedPrefix();
    void endEditing();
    void refresh();

    NavigationButton* backButton() const { return back_; }
    NavigationButton* forwardButton() const { return forward_; }
    NavigationButton* upButton() const { return up_; }
    NavigationButton* refreshButton() const { return refresh_; }
    // The bucket's button first, then one per component.
    QList<QAbstractButton*> crumbButtons() const { return crumbs_; }
    QWidget* crumbArea() const { return crumbArea_; }
    QLineEdit* editor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCrumbs();
    void showButtons();

    std::shared_ptr<ObjectStoreModel> model_;
    bool isEditing_ = false;
    NavigationButton* back_ = nullptr;
    NavigationButton* forward_ = nullptr;
    NavigationButton* up_ = nullptr;
    NavigationButton* refresh_ = nullptr;
    QWidget* area_ = nullptr;
    QWidget* crumbArea_ = nullptr;
    QHBoxLayout* crumbLayout_ = nullptr;
    QList<QAbstractButton*> crumbs_;
    QLineEdit* editor_ = nullptr;
};

class FTPAddressRow final : public QWidget {
    Q_OBJECT
public:
    // Gives the keys back to the pane's list when the field closes with them.
    std::function<void()> returnFocus;

    explicit FTPAddressRow(std::shared_ptr<FTPModel> model, QWidget* parent = nullptr);

    // Ctrl+L: the path turns into a field; Return lists the typed folder,
    // Escape or leaving the field gives the path back.
    void beginEditing();
    QLineEdit* editor() const { return editor_; }

    QString lockSymbol() const;
    QString title() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* pathLabel() const { return path_; }

private:
    void refresh();

    std::shared_ptr<FTPModel> model_;
    QPointer<QLineEdit> editor_;
    QLabel* lock_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* path_ = nullptr;
};

class WebDAVAddressRow final : public QWidget {
    Q_OBJECT
public:
    // Gives the keys back to the pane's list when the field closes with them.
    std::function<void()> returnFocus;

    explicit WebDAVAddressRow(std::shared_ptr<WebDAVModel> model, QWidget* parent = nullptr);

    // Ctrl+L: the path turns into a field; Return lists the typed folder,
    // Escape or leaving the field gives the path back.
    void beginEditing();
    QLineEdit* editor() const { return editor_; }

    // "lock.open" for plain http, else "lock".
    QString lockSymbol() const;
    QString title() const;
    QLabel* lockLabel() const { return lock_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* pathLabel() const { return path_; }

private:
    void refresh();

    std::shared_ptr<WebDAVModel> model_;
    QPointer<QLineEdit> editor_;
    QLabel* lock_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* path_ = nullptr;
};

class TerminalAddressRow final : public QWidget {
    Q_OBJECT
public:
    explicit TerminalAddressRow(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

    // "This computer" for a local shell, "SSH" otherwise.
    static QString badgeText(const TerminalSession& session);
    QLabel* titleLabel() const { return title_; }
    QLabel* startPathLabel() const { return startPath_; }
    QLabel* badgeLabel() const { return badge_; }

private:
    void refresh();

    std::shared_ptr<TerminalSession> session_;
    QLabel* title_ = nullptr;
    QLabel* startPath_ = nullptr;
    QLabel* badge_ = nullptr;
};
