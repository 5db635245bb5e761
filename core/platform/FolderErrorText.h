#pragma once
// The sentence of a folder's own failure (opening, listing or reading it):
// where PlatformError's sentence for the errno names a file ("The file “x”
// couldn’t be opened …"), this one names a folder ("The folder “x” …"); the
// sentences that name an item, a name or a volume stay as they are. Other
// domains than Posix read as localizedDescription().

#include "PlatformError.h"

#include <QString>

QString folderErrorDescription(const PlatformError& error);
