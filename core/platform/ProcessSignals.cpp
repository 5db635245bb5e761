#include "ProcessSignals.h"

#include <csignal>

namespace ProcessSignals {

void ignoreFileSizeLimit()
{
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    ::sigaction(SIGXFSZ, &ignored, nullptr);
}

} // namespace ProcessSignals
