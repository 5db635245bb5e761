#pragma once
// What the program's processes set about signals when they start.

namespace ProcessSignals {

// A write past the file size limit (`ulimit -f`, RLIMIT_FSIZE) raises
// SIGXFSZ, whose default action ends the whole process with every job it
// runs. Caught by a handler that does nothing, such a write fails with
// EFBIG instead, and the job that made it ends with its own sentence ("The
// file is too large for the volume."). A caught signal, unlike an ignored
// one, goes back to its default action in a program started afterwards
// (exec keeps only what is ignored), so every program this one starts, by
// any road, is stopped by such a write as it expects. Call once at start.
void ignoreFileSizeLimit();

} // namespace ProcessSignals
