#pragma once
// The sentence of a folder's own failure (opening, listing or reading it):
// where PlatformError's sentence for the errno names a file ("The file “x”
// couldn’t be opened …"), this one names a folder ("The folder “x” …"); the
// sentences that name an item, a name or a volume stay as they are. Other
// domains than Posix read as localizedDescription().

#include "PlatformError.h"

#include <QString>

QString folderErrorDescription(const PlatformError& error);

// A hidden work item of a job (a ".vorel-" temporary) could not be made at
// `path`: a folder that takes no new entries, or is gone, is named as the
// one that refused (PlatformError::makingEntry); anything else (a full or
// read-only disk) is told without the hidden name, which the user never sees.
QString hiddenEntryFailureText(int errnoValue, const QByteArray& path);
