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
    // The process takes its name (ps, pgrep, the UI thread's in a crash report) from the file
    // executed: through /proc/self/exe it would be "exe".
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length > 0)
    {
        path[length] = 0;
        ::execv(path, argv);
    }
    ::execv("/proc/self/exe", argv);
    // Still here: the process runs on with the runtime's default policy.
}
