/*
 * Checks whether a recipe is ready to run and converts it to and from its JSON object. Reading is
 * all or nothing: one missing or mistyped field, or a sync task that does not decode, gives no
 * recipe. Readiness is a separate question, so a recipe that still has a problem can be stored and
 * read back.
 */
#include "DeployRecipe.h"

#include "core/platform/JsonStore.h"

using namespace Qt::StringLiterals;

bool deployTextHasLineBreak(QStringView text)
{
    for (QChar c : text)
        switch (c.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    return false;
}

std::optional<QString> DeployRecipe::problem() const
{
    // The order decides which problem is reported when several apply. The name and `beforeFolder`
    // are not looked at.
    if (!sync.remoteServer)
        return u"server"_s;
    if (sync.setupProblem())
        return u"folders"_s;
    if (deployTextHasLineBreak(before) || deployTextHasLineBreak(after))
        return u"lines"_s;
    return std::nullopt;
}

QJsonObject DeployRecipe::toJson() const
{
    return QJsonObject{{u"id"_s, JsonStore::uuidText(id)}, {u"name"_s, name},           {u"sync"_s, sync.toJson()},
                       {u"before"_s, before},                {u"beforeFolder"_s, beforeFolder}, {u"after"_s, after}};
}

std::optional<DeployRecipe> DeployRecipe::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Tested before reading because toString() turns a missing or non-string value into an empty
    // string, which is a valid value for a command. Empty strings pass.
    for (const QString& key : {u"id"_s, u"name"_s, u"before"_s, u"beforeFolder"_s, u"after"_s})
        if (!object.value(key).isString())
            return std::nullopt;
    const std::optional<QUuid> id = JsonStore::parseUuid(object.value(u"id"_s).toString());
    // A well-formed id of all zeros is refused too.
    if (!id || id->isNull())
        return std::nullopt;
    std::optional<SyncTask> sync = SyncTask::fromJson(object.value(u"sync"_s));
    if (!sync)
        return std::nullopt;
    return DeployRecipe{*id,
                        object.value(u"name"_s).toString(),
                        std::move(*sync),
                        object.value(u"before"_s).toString(),
                        object.value(u"beforeFolder"_s).toString(),
                        object.value(u"after"_s).toString()};
}
