/*
 * Builds the placeholder for a server's browser: remoteBrowser leaves the connection unused and
 * returns a centred, word-wrapped label in the secondary colour, a child of `parent`, with the
 * title as plain text.
 */
#include "PendingViews.h"

#include "app/localization/Localization.h"
#include "app/remote/RemoteConnection.h"
#include "app/looks/ChromeColors.h"

#include <QLabel>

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

} // namespace PendingViews
