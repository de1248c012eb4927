#pragma once

#include <chrono>
#include <cstdint>

namespace VornDicomCommon
{

/// Nanoseconds of the steady clock: what the UI thread's stretches and budgets are measured in
/// (never the wall clock, which may jump).
inline std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace VornDicomCommon
