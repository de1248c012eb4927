#include "foundation/ProcessReservations.h"

#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace VornDicomCommon
{

bool BoundProcessReservations()
{
    bool bounded = true;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return false;
    bounded = ::pthread_attr_setstacksize(&attributes, static_cast<std::size_t>(kThreadStackBytes)) == 0 &&
              ::pthread_setattr_default_np(&attributes) == 0;
    ::pthread_attr_destroy(&attributes);
#if defined(__GLIBC__)
    // Read when the second thread first allocates, so it must come before that.
    bounded = ::mallopt(M_ARENA_MAX, kMallocArenas) != 0 && bounded;
#endif
    return bounded;
}

} // namespace VornDicomCommon
