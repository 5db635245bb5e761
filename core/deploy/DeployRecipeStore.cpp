/*
 * Keeps the whole recipe list in one JSON file, reading and replacing it as a unit. Saving first
 * reads what is on disk and runs it through the same decoder as loading, so that content which
 * loads as an empty list is moved aside before it is overwritten. The object holds only the file's
 * URL, so each call works from the disk afresh.
 */
#include "DeployRecipeStore.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QJsonArray>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Far beyond any list of recipes; a larger file reads as damaged.
constexpr qint64 recipeFileLimit = qint64(64) << 20;

} // namespace

DeployRecipeStore DeployRecipeStore::standard()
{
    return DeployRecipeStore(QUrl::fromLocalFile(AppPaths::appFile(u"deploy-recipes.json"_s)));
}

QByteArray DeployRecipeStore::encode(const QList<DeployRecipe>& recipes)
{
    QJsonArray array;
    for (const DeployRecipe& recipe : recipes)
        array.append(recipe.toJson());
    return JsonText::serialize(QJsonDocument(array), QJsonDocument::Indented);
}

std::optional<QList<DeployRecipe>> DeployRecipeStore::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<DeployRecipe> recipes;
    // One bad element rejects the whole list. Skipping it would let the next save drop that recipe
    // without a copy.
    for (const QJsonValue& element : document.array()) {
        std::optional<DeployRecipe> recipe = DeployRecipe::fromJson(element);
        if (!recipe)
            return std::nullopt;
        recipes.append(std::move(*recipe));
    }
    return recipes;
}

QList<DeployRecipe> DeployRecipeStore::load() const
{
    const auto bytes = FileOps::readSmallFile(FileOps::encodePath(fileURL_.toLocalFile()), recipeFileLimit);
    // Covers every read error, not just a missing file.
    if (!bytes)
        return {};
    return decode(*bytes).value_or(QList<DeployRecipe>{});
}

std::expected<void, PlatformError> DeployRecipeStore::save(const QList<DeployRecipe>& recipes) const
{
    const QString path = fileURL_.toLocalFile();
    const QByteArray encodedPath = FileOps::encodePath(path);
    // What is there and does not decode keeps its bytes under a dated name.
    const auto existing = FileOps::readSmallFile(encodedPath, recipeFileLimit);
    // An empty file has nothing to preserve and is simply overwritten. A read error other than
    // ENOENT counts as damage, since something may be there.
    const bool damaged = existing ? !existing->isEmpty() && !decode(*existing) : existing.error() != ENOENT;
    // When the old file cannot be moved aside, nothing is written and it stays in place.
    if (damaged && JsonStore::setAside(path).isEmpty())
        return std::unexpected(PlatformError::posix(EEXIST, encodedPath));
    return JsonStore::writeAtomically(path, encode(recipes));
}
