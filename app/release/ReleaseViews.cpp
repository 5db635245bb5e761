/*
 * Registers the functions that build the two release windows' content and picks the application
 * icon.
 */
#include "app/release/ReleaseViews.h"

#include "app/looks/SymbolImage.h"
#include "app/release/AboutView.h"
#include "app/release/ReleaseNotesResource.h"
#include "app/release/WhatsNewView.h"
#include "app/platform/ToolViews.h"

using namespace Qt::StringLiterals;

namespace ReleaseViews {

void installMakers()
{
    ToolViews::setMaker(u"whatsnew"_s, [](const ToolViews::Request& request, const ToolWindows::CloseAction& close) {
        // The entries are chosen when the window is made, so they use the interface language of
        // that moment.
        return new WhatsNewView(
            WhatsNewView::entries(request.releases, ReleaseNotesResource::preferredLanguages()), close);
    });
    ToolViews::setMaker(u"about"_s, [](const ToolViews::Request&, const ToolWindows::CloseAction&) {
        return new AboutView;
    });
}

QIcon applicationIcon()
{
    SymbolImage::ensureIconTheme();
    QIcon icon = QIcon::fromTheme(u"system-file-manager"_s);
    // A theme without this icon yields a null icon, and the folder symbol takes its place.
    return icon.isNull() ? SymbolImage::icon(u"folder"_s) : icon;
}

} // namespace ReleaseViews
