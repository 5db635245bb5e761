// Fuzzes the reader of the deploy recipe list: any bytes either decode to
// recipes that, written once, survive every further write and read
// unchanged (the first write drops fractions of seconds), or are refused whole.
#include "core/deploy/DeployRecipeStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<DeployRecipe>> recipes = DeployRecipeStore::decode(bytes);
    if (!recipes)
        return 0;
    const std::optional<QList<DeployRecipe>> written = DeployRecipeStore::decode(DeployRecipeStore::encode(*recipes));
    if (!written || written->size() != recipes->size())
        std::abort();
    const std::optional<QList<DeployRecipe>> again = DeployRecipeStore::decode(DeployRecipeStore::encode(*written));
    if (!again || *again != *written)
        std::abort();
    return 0;
}
