#pragma once
// Shows one terminal session: a slim header saying where it runs, the
// session's terminal, and, while the session is not running, a bar with the
// reason and Reconnect. A server's header carries its warning colour (a strip
// 3 pixels high, the tint of its icon), a red "root" badge when signed in as
// root, the colour menu, and "Server files" when the embedding view offers a
// way back. Under the header, a line says why the shell did not follow to
// the folder it was last asked for, while that holds. Showing the panel starts the session (nothing while it runs).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;
class TerminalHost;
class TerminalSession;

class TerminalPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 26;
    static constexpr int stripHeight = 3;

    TerminalPanelView(std::shared_ptr<TerminalSession> session, std::function<void()> showFiles = {},
                      QWidget* parent = nullptr);

    const std::shared_ptr<TerminalSession>& session() const { return session_; }
    int colorVersion() const { return colorVersion_; }

    // Parts, for tests.
    QWidget* strip() const { return strip_; }
    QLabel* badge() const { return badge_; }
    QLabel* icon() const { return icon_; }
    QLabel* location() const { return location_; }
    QToolButton* colorMenuButton() const { return colorMenu_; }
    QToolButton* serverFilesButton() const { return serverFiles_; }
    // The line under the header that says why the shell did not follow to
    // a folder; hidden while there is nothing to say.
    QLabel* followNote() const { return followNote_; }
    QWidget* endBar() const { return endBar_; }
    QLabel* endMessage() const { return endMessage_; }
    QPushButton* reconnectButton() const { return reconnect_; }
    TerminalHost* host() const { return host_; }

    // The end bar's text for the session's state (empty while running).
    static QString endText(const TerminalSession& session);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void refreshEnd();
    void refreshFollowNote();
    void refreshColors();
    void showColorMenu();
    QColor background() const;

    std::shared_ptr<TerminalSession> session_;
    std::function<void()> showFiles_;
    int colorVersion_ = 0;
    QWidget* header_ = nullptr;
    QWidget* strip_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* location_ = nullptr;
    QLabel* badge_ = nullptr;
    QToolButton* colorMenu_ = nullptr;
    QToolButton* serverFiles_ = nullptr;
    TerminalHost* host_ = nullptr;
    QLabel* followNote_ = nullptr;
    QWidget* endBar_ = nullptr;
    QLabel* endMessage_ = nullptr;
    QPushButton* reconnect_ = nullptr;
};
