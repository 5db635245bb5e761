#include "ArchiveExtractor.h"

namespace ArchiveExtractor {

namespace {

Extractor& installedExtractor()
{
    static Extractor extractor;
    return extractor;
}

} // namespace

bool canExtract(const QUrl& url)
{
    static const char* const suffixes[] = {".zip", ".tar",  ".tar.gz", ".tgz", ".tar.bz2",
                                           ".tbz", ".tbz2", ".tar.xz", ".txz"};
    const QString name = url.fileName().toLower();
    for (const char* suffix : suffixes)
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

void extractInTask(const QUrl& archive)
{
    if (const Extractor& extractor = installedExtractor())
        extractor(archive);
}

void setExtractor(Extractor extractor)
{
    installedExtractor() = std::move(extractor);
}

} // namespace ArchiveExtractor
