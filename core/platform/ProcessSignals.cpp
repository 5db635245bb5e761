#include "ProcessSignals.h"

#include <csignal>

namespace ProcessSignals {

namespace {

// Nothing to do: the write that raised the signal fails with EFBIG.
void onFileSizeLimit(int) {}

} // namespace

void ignoreFileSizeLimit()
{
    struct sigaction caught {};
    caught.sa_handler = onFileSizeLimit;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    ::sigaction(SIGXFSZ, &caught, nullptr);
}

} // namespace ProcessSignals
