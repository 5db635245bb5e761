/*
 * Registers a maker for each of the two folder tools; each call of a maker builds a new model from
 * the request and hands it to a new view.
 */
#include "FolderToolViews.h"

#include "app/compare/CompareView.h"
#include "app/compare/DuplicatesView.h"
#include "app/platform/ToolViews.h"

using namespace Qt::StringLiterals;

namespace FolderToolViews {

void installMakers(ShowFolderSync showFolderSync)
{
    ToolViews::setMaker(u"compare"_s, [showFolderSync](const ToolViews::Request& request,
                                                       const ToolWindows::CloseAction&) -> QWidget* {
        // value() gives an empty URL when the request holds fewer than two, where plain indexing
        // would run past the end.
        auto* model = new CompareModel(request.urls.value(0), request.urls.value(1));
        model->leftServer = request.servers.value(0);
        model->rightServer = request.servers.value(1);
        model->showFolderSync = showFolderSync;
        return new CompareView(model);
    });
    ToolViews::setMaker(u"duplicates"_s, [](const ToolViews::Request& request, const ToolWindows::CloseAction&) -> QWidget* {
        return new DuplicatesView(new DuplicatesModel(request.urls.value(0)));
    });
}

} // namespace FolderToolViews
