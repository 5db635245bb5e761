#include "PendingViews.h"

#include "app/localization/Localization.h"
#include "app/remote/RemoteConnection.h"
#include "app/terminal/TerminalSession.h"
#include "app/looks/ChromeColors.h"

#include <QLabel>
#include <QPointer>

namespace {

QLabel* pendingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAutoFillBackground(false);
    ChromeColors::makeSecondary(label);
    return label;
}

} // namespace

namespace PendingViews {

QWidget* remoteBrowser(const RemoteConnection&, const QString& title, QWidget* parent)
{
    return pendingLabel(title, parent);
}

QWidget* terminalPanel(const std::shared_ptr<TerminalSession>& session, QWidget* parent)
{
    QLabel* label = pendingLabel(session ? session->displayTitle() : QString(), parent);
    if (session) {
        QPointer<QLabel> shown(label);
        const std::weak_ptr<TerminalSession> weak = session;
        const auto retitle = [shown, weak] {
            if (const std::shared_ptr<TerminalSession> alive = weak.lock(); alive && shown)
                shown->setText(alive->displayTitle());
        };
        QObject::connect(session.get(), &TerminalSession::reportedDirectoryChanged, label, retitle);
        QObject::connect(session.get(), &TerminalSession::stateChanged, label, retitle);
    }
    return label;
}

} // namespace PendingViews
