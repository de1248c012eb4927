/*
 * Works out a file's limits on a copy, taking the larger of each floor and one shared object
 * count.
 */
#include "dicomdata/memory/StructureLimits.h"

#include "foundation/ProcessMemory.h"

#include <algorithm>

namespace QevDatapackage
{

StructureLimits StructureLimits::ForStoredBytes(std::uint64_t storedBytes) const
{
    const std::uint64_t memory = objectMemory != 0 ? objectMemory : VornDicomCommon::ProcessMemoryBytes() / 2;
    // A zero divisor yields 0 objects, leaving the floors; by default 32,000,000 stored bytes
    // allow 2,000,000, given 600,000,000 bytes of memory.
    const std::uint64_t objects =
        std::min(storedBytesPerObject == 0 ? 0 : storedBytes / storedBytesPerObject, memory / kObjectBytes);
    StructureLimits raised = *this;
    raised.elements = std::max(elements, objects);
    raised.items = std::max(items, objects);
    raised.fragments = std::max(fragments, objects);
    return raised;
}

} // namespace QevDatapackage
