#pragma once
// What went wrong in a libarchive handle, in the words a user reads. A
// failed system call on the disk (a full disk, a used-up quota, a disk
// error, a file size limit) is told in the sentence the program's other
// file failures use, without a path: the failing file is a hidden
// temporary the user never sees. libarchive's own complaints (a damaged
// archive, an entry it refuses) keep its words. Empty when it said nothing.

#include <QString>

struct archive;

QString libarchiveErrorText(archive* a);
