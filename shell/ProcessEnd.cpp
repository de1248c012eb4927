/*
 * Flushes by hand first, because std::_Exit runs no static destructors and need not flush stdio.
 */
#include "shell/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

int EndProcess(int code, bool workersStopped)
{
#if defined(__SANITIZE_ADDRESS__)
    if (workersStopped)
        return code;
#else
    static_cast<void>(workersStopped);
#endif
    std::fflush(nullptr);
    std::_Exit(code);
}
