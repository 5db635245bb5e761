/*
 * Shows one terminal session: a header on top, the terminal view in the middle and, while the
 * session is not running, a bar with the reason and a button to start it again. The shared session
 * holds the state; the refresh methods read it anew, once while the panel is built and again when
 * the matching signal arrives. Showing the panel pulls the view into its host and starts the
 * session. As a view has one parent, of several panels on the same session only the one that took
 * it last displays it.
 */
#include "TerminalPanelView.h"

#include "app/localization/Localization.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalHost.h"
#include "app/terminal/TerminalSession.h"
#include "app/terminal/TerminalWarning.h"

#include "core/localization/TextFormat.h"
#include "core/platform/AppNotifications.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr QSize terminalPanelSymbolSize(14, 14);

// Renders at device pixels and then tags the pixmap with the ratio, so it stays sharp and still
// takes 14 by 14 in the layout: at a ratio of 2 the image is 28 by 28 pixels.
QPixmap terminalPanelSymbol(const QString& name, const QColor& tint, qreal ratio)
{
    const QSize pixels = terminalPanelSymbolSize * ratio;
    QPixmap pixmap = QPixmap::fromImage(SymbolImage::tinted(name, pixels, tint));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// One line of a path, shortened at its head when it does not fit.
class TerminalPathLabel final : public QLabel {
public:
    explicit TerminalPathLabel(const QString& path, QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(0);
        // With the width ignored, a long path can't force the panel wider, and the text set in
        // resizeEvent doesn't change the width it was fitted to.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setPath(path);
    }

    void setPath(const QString& path)
    {
        path_ = path;
        setToolTip(path);
        // Before the label is on screen its width is not yet the laid-out one, so the full path
        // goes in and resizeEvent shortens it.
        setText(width() > 0 && isVisible() ? fontMetrics().elidedText(path_, Qt::ElideLeft, width()) : path);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(path_, Qt::ElideLeft, width()));
    }

private:
    // The full path. Each shortening starts from it, not from the text shown, so widening the
    // label brings the cut part back.
    QString path_;
};

// A child widget doesn't paint its Window color by itself, so the palette entry needs the
// auto-fill flag to show.
void terminalPanelFill(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

TerminalPanelView::TerminalPanelView(std::shared_ptr<TerminalSession> session, std::function<void()> showFiles,
                                     QWidget* parent)
    : QWidget(parent), session_(std::move(session)), showFiles_(std::move(showFiles))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(header_);

    // Creating the host already moves the session's view here, out of whichever host held it.
    host_ = new TerminalHost(session_->view(), this);
    column->addWidget(host_, 1);

    endBar_ = new QWidget(this);
    terminalPanelFill(endBar_, background());
    auto* endRow = new QHBoxLayout(endBar_);
    endRow->setContentsMargins(12, 8, 12, 8);
    auto* endIcon = new QLabel(endBar_);
    endIcon->setPixmap(terminalPanelSymbol(QStringLiteral("exclamationmark.circle"),
                                           ChromeColors::secondary(palette()), devicePixelRatioF()));
    endRow->addWidget(endIcon);
    endMessage_ = new QLabel(endBar_);
    endMessage_->setTextFormat(Qt::PlainText);
    ChromeColors::makeSecondary(endMessage_);
    endRow->addWidget(endMessage_);
    endRow->addStretch(1);
    reconnect_ = new QPushButton(localized(QStringLiteral("Reconnect")), endBar_);
    endRow->addWidget(reconnect_);
    column->addWidget(endBar_);

    // The click doesn't touch the bar itself; refreshEnd hides it once a state change reports the
    // session as running.
    connect(reconnect_, &QPushButton::clicked, this, [this] { session_->start(); });
    connect(session_.get(), &TerminalSession::stateChanged, this, &TerminalPanelView::refreshEnd);
    connect(&AppNotifications::shared(), &AppNotifications::terminalColorChanged, this, &TerminalPanelView::refreshColors);
    // The session may have ended before this panel existed, and no signal would tell of that now.
    refreshEnd();
}

// The first color of the look's tab strip, resolved for dark or light drawing. A look with an
// empty strip falls back to the window color, as first() needs at least one entry.
QColor TerminalPanelView::background() const
{
    const RuduzovaPalette look = RuduzovaPalette::current();
    if (look.tabStrip.isEmpty())
        return palette().color(QPalette::Window);
    return look.tabStrip.first().resolved(RuduzovaPalette::drawsDark());
}

// Builds one of two headers: without a server, an icon and the followed folder's path; with one, a
// color strip, the server's name, perhaps a badge, and the buttons. Members of the other form stay
// null, so code using strip_ or colorMenu_ must first check that the session has a server.
void TerminalPanelView::buildHeader()
{
    header_ = new QWidget(this);
    terminalPanelFill(header_, background());
    auto* stack = new QVBoxLayout(header_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    const std::optional<SFTPServer> server = session_->server();
    if (server) {
        // Left empty and without a height here; refreshColors gives it both color and height, or
        // folds it to zero.
        strip_ = new QWidget(header_);
        stack->addWidget(strip_);
    }

    auto* rowWidget = new QWidget(header_);
    rowWidget->setFixedHeight(headerHeight);
    rowWidget->setFont(systemFont(11));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    icon_ = new QLabel(rowWidget);
    row->addWidget(icon_);
    if (!server) {
        auto* path = new TerminalPathLabel(session_->followedFolder().value_or(QString()), rowWidget);
        // The header names the folder the shell was last sent to.
        connect(session_.get(), &TerminalSession::followedFolderChanged, path,
                [this, path] { path->setPath(session_->followedFolder().value_or(QString())); });
        location_ = path;
        ChromeColors::makeSecondary(location_);
        row->addWidget(location_, 1);
    } else {
        location_ = new QLabel(server->displayName(), rowWidget);
        // A server name that looks like markup is shown literally.
        location_->setTextFormat(Qt::PlainText);
        location_->setFont(systemFont(11, QFont::DemiBold));
        row->addWidget(location_);
        // An exact, case-sensitive match: an empty user name, or another account with the same
        // rights, gets no badge.
        if (server->user == u"root") {
            badge_ = new QLabel(QStringLiteral("root"), rowWidget);
            badge_->setFont(systemFont(10, QFont::Bold));
            badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 7px; padding: 0 5px; }")
                                      .arg(TerminalWarning::namedColor(TerminalWarning::NamedColor::red).name()));
            badge_->setToolTip(localized(QStringLiteral("Signed in as root: commands here can change anything on the server.")));
            row->addWidget(badge_);
        }
        row->addStretch(1);
        colorMenu_ = new QToolButton(rowWidget);
        colorMenu_->setAutoRaise(true);
        // Clicking the button leaves the keyboard focus in the terminal.
        colorMenu_->setFocusPolicy(Qt::NoFocus);
        colorMenu_->setIcon(QIcon(terminalPanelSymbol(QStringLiteral("paintpalette"), palette().color(QPalette::WindowText),
                                                      devicePixelRatioF())));
        colorMenu_->setToolTip(localized(QStringLiteral("Color of this server's terminal")));
        connect(colorMenu_, &QToolButton::clicked, this, &TerminalPanelView::showColorMenu);
        row->addWidget(colorMenu_);
        // Without a callback there is nothing to show, so the button is not made and serverFiles_
        // stays null.
        if (showFiles_) {
            serverFiles_ = new QToolButton(rowWidget);
            serverFiles_->setAutoRaise(true);
            serverFiles_->setFocusPolicy(Qt::NoFocus);
            serverFiles_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            serverFiles_->setText(localized(QStringLiteral("Server files")));
            serverFiles_->setIcon(QIcon(terminalPanelSymbol(QStringLiteral("folder"), palette().color(QPalette::WindowText),
                                                            devicePixelRatioF())));
            serverFiles_->setToolTip(localized(QStringLiteral("Show the server's files; the terminal keeps running")));
            connect(serverFiles_, &QToolButton::clicked, this, [this] {
                if (showFiles_)
                    showFiles_();
            });
            row->addWidget(serverFiles_);
        }
    }
    stack->addWidget(rowWidget);

    followNote_ = new QLabel(header_);
    followNote_->setObjectName(QStringLiteral("followNote"));
    followNote_->setTextFormat(Qt::PlainText);
    followNote_->setWordWrap(true);
    followNote_->setFont(systemFont(11));
    followNote_->setContentsMargins(10, 0, 10, 6);
    ChromeColors::makeSecondary(followNote_);
    stack->addWidget(followNote_);
    connect(session_.get(), &TerminalSession::untypableFolderChanged, this, &TerminalPanelView::refreshFollowNote);
    refreshFollowNote();
    // Has to come after icon_ and strip_ exist, as it writes to both.
    refreshColors();
}

// Shows or hides the note according to the session's untypable folder. Text and tooltip are
// cleared with it, so no old name lingers in the hidden label.
void TerminalPanelView::refreshFollowNote()
{
    const std::optional<QString> folder = session_->untypableFolder();
    followNote_->setVisible(folder.has_value());
    if (!folder) {
        followNote_->clear();
        followNote_->setToolTip(QString());
        return;
    }
    // The part of the path that holds the character, not the last one.
    const QStringList parts = folder->split(u'/');
    // For a folder "img" inside a folder whose name holds a line break, this finds the outer name,
    // not "img". If no part matches, the last one is named; split() returns at least one part even
    // for an empty path, so last() is valid.
    const auto holding = std::ranges::find_if(parts, &TerminalSession::holdsControlCharacter);
    const QString name = holding != parts.cend() ? *holding : parts.last();
    followNote_->setText(localizedFormat(
        QStringLiteral("The terminal stays here: the name “%@” holds a line break or another control character, "
                       "which can’t be typed into the shell safely."),
        {MiddleElidedLabel::elided(followNote_->fontMetrics(), name, 240)}));
    // The note names just one part, possibly shortened; the tooltip has the whole path.
    followNote_->setToolTip(*folder);
}

// Runs while the header is built, on terminalColorChanged and after a pick in the menu. The return
// without a server also keeps the null strip_ from being used.
void TerminalPanelView::refreshColors()
{
    const std::optional<SFTPServer> server = session_->server();
    const QColor secondary = ChromeColors::secondary(palette());
    if (!server) {
        icon_->setPixmap(terminalPanelSymbol(QStringLiteral("terminal"), secondary, devicePixelRatioF()));
        return;
    }
    const std::optional<QColor> warning = TerminalWarning::color(*server);
    if (warning) {
        terminalPanelFill(strip_, *warning);
        strip_->setFixedHeight(stripHeight);
    } else {
        // An earlier warning may have turned the fill on, so it is switched off along with the
        // height.
        strip_->setAutoFillBackground(false);
        strip_->setFixedHeight(0);
    }
    icon_->setPixmap(terminalPanelSymbol(QStringLiteral("terminal"), warning.value_or(secondary), devicePixelRatioF()));
}

// Offers the color choices with a check mark at the stored one. exec() blocks in its own event
// loop until the menu closes, which is why the menu can live on the stack.
void TerminalPanelView::showColorMenu()
{
    const std::optional<SFTPServer> server = session_->server();
    if (!server)
        return;
    QMenu menu(this);
    const TerminalWarning::Choice stored = TerminalWarning::choice(*server);
    for (const TerminalWarning::Choice choice : TerminalWarning::allChoices()) {
        QAction* action = menu.addAction(TerminalWarning::title(choice));
        if (choice == stored)
            action->setIcon(QIcon(terminalPanelSymbol(QStringLiteral("checkmark"), palette().color(QPalette::WindowText),
                                                      devicePixelRatioF())));
        // The action carries its choice as a string, which is parsed back after exec(); a string
        // that doesn't parse changes nothing.
        action->setData(TerminalWarning::toString(choice));
    }
    // Opens at the button's lower left corner; the result is null when the menu is dismissed
    // without a pick.
    QAction* chosen = menu.exec(colorMenu_->mapToGlobal(QPoint(0, colorMenu_->height())));
    if (!chosen)
        return;
    if (const std::optional<TerminalWarning::Choice> choice = TerminalWarning::choiceFromString(chosen->data().toString())) {
        TerminalWarning::setChoice(*choice, *server);
        ++colorVersion_;
        // Repaints this header directly instead of counting on terminalColorChanged.
        refreshColors();
    }
}

// Text for the end bar, empty while running. A missing exit code reads like 0, as a plain end; a
// code of 130 gives "The session ended (exit code 130)." A failure shows the session's own
// message.
QString TerminalPanelView::endText(const TerminalSession& session)
{
    const TerminalSession::State state = session.state();
    switch (state.kind) {
    case TerminalSession::State::Kind::running:
        return {};
    case TerminalSession::State::Kind::failed:
        return state.message;
    case TerminalSession::State::Kind::ended:
        if (!state.exitCode || *state.exitCode == 0)
            return localized(QStringLiteral("The session ended."));
        return localizedFormat(QStringLiteral("The session ended (exit code %d)."), {*state.exitCode});
    }
    return {};
}

void TerminalPanelView::refreshEnd()
{
    const bool running = session_->state().isRunning();
    endMessage_->setText(endText(*session_));
    endBar_->setVisible(!running);
    if (!running) {
        // Leaves the bar's button reachable; typing has nowhere to go.
        reconnect_->setDefault(true);
    }
}

void TerminalPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Another panel may have taken the view while this one was hidden. start() is called on every
    // show, so also for a session that already runs.
    host_->takeView();
    session_->start();
}
