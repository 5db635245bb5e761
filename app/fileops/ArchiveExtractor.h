#pragma once
// Archives a pane opens by extracting them next to themselves.
//
// canExtract decides by name alone. extractInTask starts the extraction and
// returns at once; the extractor reports its own failures and, once done,
// announces the archive's folder with the extracted item to select. Until the
// extractor is installed (setExtractor), extractInTask does nothing. Main
// thread only.

#include <QUrl>

#include <functional>

namespace ArchiveExtractor {

// The lower-cased file name ends in ".zip", ".tar", ".tar.gz", ".tgz",
// ".tar.bz2", ".tbz", ".tbz2", ".tar.xz" or ".txz".
bool canExtract(const QUrl& url);

void extractInTask(const QUrl& archive);

using Extractor = std::function<void(const QUrl& archive)>;
void setExtractor(Extractor extractor);

} // namespace ArchiveExtractor
