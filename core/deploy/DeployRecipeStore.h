#pragma once
// The list of deploy recipes in one JSON file ("deploy-recipes.json" in the
// application's folder): an indented array, keys sorted at every level.
//
// load() never fails: a missing file, one that does not parse and one in
// which any recipe does not decode all read as no recipes. Such a file is
// not lost: save() first renames what is there and does not decode to a
// dated copy beside it, then writes atomically. Blocking file work on the
// caller's thread.

#include "DeployRecipe.h"

#include "core/platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <expected>
#include <optional>

class DeployRecipeStore {
public:
    explicit DeployRecipeStore(const QUrl& fileURL) : fileURL_(fileURL) {}
    // "deploy-recipes.json" in the application's folder.
    static DeployRecipeStore standard();

    const QUrl& fileURL() const { return fileURL_; }

    QList<DeployRecipe> load() const;
    std::expected<void, PlatformError> save(const QList<DeployRecipe>& recipes) const;

    static QByteArray encode(const QList<DeployRecipe>& recipes);
    // Absent unless the bytes are one JSON array of recipes that all decode.
    static std::optional<QList<DeployRecipe>> decode(const QByteArray& bytes);

private:
    QUrl fileURL_;
};
