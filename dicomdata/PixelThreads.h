#pragma once

#include <omp.h>

#include <algorithm>

namespace QevDatapackage
{

/// Threads of the pixel loops run while loading and building volumes: all processors but one.
/// One under ThreadSanitizer: libgomp is not instrumented, so TSan cannot see its barriers and
/// would report every loop.
inline int PixelThreadCount()
{
#if defined(__SANITIZE_THREAD__)
    return 1;
#else
    return std::max(1, omp_get_num_procs() - 1);
#endif
}

} // namespace QevDatapackage
