#include "BatchRenamer.h"

#include "core/transfer/FileActions.h"

namespace BatchRenamer {

std::expected<QList<std::pair<QUrl, QUrl>>, Failure> apply(const QList<RenamePreview>& previews,
                                                           TransferJournal* journal)
{
    QList<std::pair<QUrl, QUrl>> applied;
    for (const RenamePreview& preview : previews) {
        if (preview.problem != RenamePreview::Problem::none)
            continue;
        const auto renamed = FileActions::renameTo(preview.source, preview.newName, journal);
        if (!renamed)
            return std::unexpected(Failure{preview.source, FileActions::localizedDescription(renamed.error())});
        applied.append({preview.source, *renamed});
    }
    return applied;
}

} // namespace BatchRenamer
