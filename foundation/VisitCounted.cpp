/*
 * Keeps one visit total per thread, returned by reference for adding.
 */
#include "foundation/VisitCounted.h"

namespace VornDicomCommon
{

std::size_t& ElementVisits()
{
    thread_local std::size_t visits = 0;
    return visits;
}

} // namespace VornDicomCommon
