// The search service's query text: parsed in both case modes and run over a
// small index, so the parser, the glob matcher and the executor all see it.
#include "searchd/NameIndex.h"
#include "searchd/SearchExecutor.h"
#include "core/search/SearchQuery.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

// Runs parsed queries against one small fixed index and checks the size of the outcome. The index
// is built on first use and is const afterwards, so inputs share it without changing it for each
// other. It serves both the parser, which asks whether a path exists, and the executor.
const NameIndex& sampleIndex()
{
    static const NameIndex index = [] {
        NameIndex x;
        const uint32_t top = x.addTop("/home/ann");
        const uint32_t docs = x.add(top, "Documents", EntryKind::Folder);
        const uint32_t space = x.add(top, "My Files", EntryKind::Folder);
        const uint32_t a = x.add(docs, "report.txt", EntryKind::File);
        // Holds glob characters and a non-ASCII letter in the name itself.
        const uint32_t b = x.add(space, "Ärger*?.md", EntryKind::File);
        x.add(space, "link", EntryKind::Symlink);
        x.setStat(a, 1500, 1700000000);
        x.setStat(b, 0, 0);
        x.setTags(a, {"Red"});
        return x;
    }();
    return index;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const NameIndex& index = sampleIndex();
    for (const bool caseInsensitive : {true, false}) {
        // The parser learns through this callback which paths the index knows.
        const auto query = SearchQuery::parse(text, caseInsensitive, [&](const QByteArray& path) {
            return index.find(std::string_view(path.constData(), size_t(path.size()))).has_value();
        });
        if (!query)
            continue;
        // Stays false, so no run is cancelled.
        std::atomic<bool> cancel{false};
        QList<QByteArray> candidates;
        // Candidates are collected only for a query with content; otherwise null is passed.
        const SearchOutcome outcome = SearchExecutor::run(index, *query, 10, cancel, nullptr,
                                                          query->content.isEmpty() ? nullptr : &candidates);
        // Paths are held to the limit of 10 passed above, the total only to the index's count.
        if (outcome.paths.size() > 10 || outcome.total > index.count())
            __builtin_trap();
    }
    return 0;
}
