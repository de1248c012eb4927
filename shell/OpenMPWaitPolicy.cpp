#include "shell/OpenMPWaitPolicy.h"

#include <cstdlib>

#include <unistd.h>

void UsePassiveOpenMPWaits(char** argv)
{
    if (std::getenv("OMP_WAIT_POLICY") || !argv || !argv[0])
        return;
    // Set first, so that the restarted process does not restart again.
    if (::setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // Still here: the process runs on with the runtime's default policy.
}
