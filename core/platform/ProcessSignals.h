#pragma once
// What the program's processes set about signals when they start.

namespace ProcessSignals {

// A write past the file size limit (`ulimit -f`, RLIMIT_FSIZE) raises
// SIGXFSZ, whose default action ends the whole process with every job it
// runs. Ignored, such a write fails with EFBIG instead, and the job that
// made it ends with its own sentence ("The file is too large for the
// volume."). Child processes get the default back (ProcessRunner resets
// every signal; the terminal's shell is given it again). Call once at start.
void ignoreFileSizeLimit();

} // namespace ProcessSignals
