#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace KastorinTest
{

/// What this process has read from files since it started, from the page cache or not (rchar).
inline std::uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

} // namespace KastorinTest
