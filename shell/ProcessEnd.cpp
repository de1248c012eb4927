#include "shell/ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

int EndProcess(int code)
{
#if defined(__SANITIZE_ADDRESS__)
    return code;
#else
    std::fflush(nullptr);
    std::_Exit(code);
#endif
}
