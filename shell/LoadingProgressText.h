#pragma once

#include "dicomdata/memory/MemoryRefusals.h"

#include <cstdint>
#include <string>

/// The words of the status line, which the viewer's own words (ViewerWords) hold.
namespace StatusText
{
constexpr const char* kScanning = "Scanning Folder";
constexpr const char* kReading = "Reading ";
constexpr const char* kReady = "Ready";
constexpr const char* kNothingTaken = "File Type Not Support";
constexpr const char* kMemoryShort = "Not Enough Memory";
} // namespace StatusText

/// The status line of a scan or a load: "Scanning Folder...(25%)", "Reading <description>...(25%)".
inline std::string LoadingProgressText(const std::string& what, std::uint64_t percent)
{
    return what + "...(" + std::to_string(percent) + "%)";
}

/// The status line of files refused for want of memory: "Not Enough Memory: a file needs 403 MB,
/// a file may take 184 MB", or "...: 3 files need up to 403 MB, 96 MB are left for images" when what
/// the images open hold left too little ("269 MB or more" of a deflated file refused as it inflated).
/// Files the system did not give the memory to be read follow: "...; 2 files not read" (or alone,
/// "Not Enough Memory: a file not read").
inline std::string MemoryShortText(const QevDatapackage::MemoryRefusals::Tally& refused)
{
    using QevDatapackage::MegabytesText;
    std::string text = std::string(StatusText::kMemoryShort) + ": ";
    if (refused.files > 0)
    {
        const std::string most = MegabytesText(refused.mostNeeded) + (refused.atLeast ? " or more" : "");
        const std::string needs = refused.files == 1 ? "a file needs " + most
                                                     : std::to_string(refused.files) + " files need up to " + most;
        const std::string limit = refused.mostNeeded > refused.fileShare
                                      ? "a file may take " + MegabytesText(refused.fileShare)
                                      : MegabytesText(refused.left) + " are left for images";
        text += needs + ", " + limit;
    }
    if (refused.notRead > 0)
        text += std::string(refused.files > 0 ? "; " : "") +
                (refused.notRead == 1 ? std::string("a file") : std::to_string(refused.notRead) + " files") + " not read";
    return text;
}
