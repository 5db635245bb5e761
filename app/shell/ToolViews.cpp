/*
 * Keeps one process-wide table from tool names to view makers, and wraps a maker with its request
 * into a builder for tool windows.
 */
#include "shell/ToolViews.h"

#include <QHash>

namespace {

QHash<QString, ToolViews::Maker>& toolViewMakers()
{
    static QHash<QString, ToolViews::Maker> makers;
    return makers;
}

} // namespace

namespace ToolViews {

void setMaker(const QString& tool, Maker maker)
{
    if (maker)
        toolViewMakers().insert(tool, std::move(maker));
    else
        toolViewMakers().remove(tool);
}

bool hasMaker(const QString& tool)
{
    return toolViewMakers().contains(tool);
}

ToolWindows::ContentBuilder builder(const QString& tool, const Request& request)
{
    Maker maker = toolViewMakers().value(tool);
    if (!maker)
        return {};
    // Both are captured by value, so a later setMaker() does not affect a builder already handed
    // out.
    return [maker, request](const ToolWindows::CloseAction& close) { return maker(request, close); };
}

} // namespace ToolViews
