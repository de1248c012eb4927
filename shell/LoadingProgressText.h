#pragma once

#include <cstdint>
#include <string>

/// The words of the status line, which the viewer's own words (ViewerWords) hold.
namespace StatusText
{
constexpr const char* kScanning = "Scanning Folder";
constexpr const char* kReading = "Reading ";
constexpr const char* kReady = "Ready";
constexpr const char* kNothingTaken = "File Type Not Support";
} // namespace StatusText

/// The status line of a scan or a load: "Scanning Folder...(25%)", "Reading <description>...(25%)".
inline std::string LoadingProgressText(const std::string& what, std::uint64_t percent)
{
    return what + "...(" + std::to_string(percent) + "%)";
}
