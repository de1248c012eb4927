#pragma once

#include <cstdint>
#include <string>

/// The status line of a scan or a load: "Scanning Folder...(25%)", "Reading <description>...(25%)".
inline std::string LoadingProgressText(const std::string& what, std::uint64_t percent)
{
    return what + "...(" + std::to_string(percent) + "%)";
}
