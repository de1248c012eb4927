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

/// What files refused for want of memory needed, by the rule that refused them, with the budget's
/// figures at the refusal of the one that needed most: "Not Enough Memory: a file needs 403 MB, a file
/// may take 184 MB" (one file's share); "3 files need up to 50 MB, 9 MB left for images" (what was
/// left of the share of all images); "a file needs 134 MB and its decoder 287 MB, 365 MB left for
/// images" (the pixels fitted, not with their decoder: the decoders' working memory, what those
/// running then were to give back counted as left); "a file needs 50 MB, the system had no more
/// memory" (an allocation failed). "269 MB or more" of a deflated file refused as it inflated. Where
/// the viewer itself takes all this process may use (its limit is below what it takes idle), that
/// is said in place of shares of nothing. Files the system did not give the memory to be read,
/// what they needed unknown, follow: "...; 2 files not read" (or alone, "Not Enough Memory: a file
/// not read"). Short enough for the status pane of a window of 1280.
inline std::string MemoryShortText(const QevDatapackage::MemoryRefusals::Tally& refused)
{
    using QevDatapackage::MegabytesText;
    using Rule = QevDatapackage::PixelBudget::Refusal::Rule;
    std::string text;
    for (const Rule rule : {Rule::FileShare, Rule::LeftForImages, Rule::DecoderWorking, Rule::NoMemory})
    {
        const QevDatapackage::MemoryRefusals::OfRule& of = refused.Of(rule);
        if (of.files == 0)
            continue;
        const QevDatapackage::PixelBudget::Refusal& most = of.most;
        const bool decoder = rule == Rule::DecoderWorking;
        const std::string needed =
            MegabytesText(decoder ? most.bytes - most.working : most.bytes) + (of.atLeast ? " or more" : "");
        std::string part =
            of.files == 1 ? "a file needs " + needed : std::to_string(of.files) + " files need up to " + needed;
        if (decoder)
            part += (of.files == 1 ? " and its decoder " : " and their decoders ") + MegabytesText(most.working);
        if (rule == Rule::NoMemory)
            part += ", the system had no more memory";
        else if (most.share < 500) // its share reads "0 KB"
            part += ", the viewer itself takes all the memory this process may use";
        else if (rule == Rule::FileShare)
            part += ", a file may take " + MegabytesText(most.share);
        else
            part += ", " + MegabytesText(most.Left()) + " left for images";
        text += (text.empty() ? std::string(StatusText::kMemoryShort) + ": " : "; ") + part;
    }
    if (refused.notRead > 0)
        text += (text.empty() ? std::string(StatusText::kMemoryShort) + ": " : "; ") +
                (refused.notRead == 1 ? std::string("a file") : std::to_string(refused.notRead) + " files") +
                " not read";
    return text;
}
