#include "dicomdata/memory/MemoryRefusals.h"

#include <mutex>
#include <utility>

namespace QevDatapackage
{

namespace
{

std::mutex g_mutex;
MemoryRefusals::Tally g_tally; // guarded by g_mutex

} // namespace

void MemoryRefusals::Tally::Add(const Tally& other)
{
    files += other.files;
    notRead += other.notRead;
    if (other.files > 0 && other.mostNeeded >= mostNeeded)
    {
        mostNeeded = other.mostNeeded;
        fileShare = other.fileShare;
        left = other.left;
        atLeast = other.atLeast;
    }
}

void MemoryRefusals::Note(std::uint64_t bytes, std::uint64_t fileShare, std::uint64_t left, bool atLeast)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_tally.Add(Tally{1, bytes, fileShare, left, atLeast});
}

void MemoryRefusals::NoteNotRead()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    ++g_tally.notRead;
}

MemoryRefusals::Tally MemoryRefusals::Take()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return std::exchange(g_tally, Tally());
}

std::string MegabytesText(std::uint64_t bytes)
{
    constexpr std::uint64_t kKilobyte = 1000;
    constexpr std::uint64_t kMegabyte = 1000 * kKilobyte;
    const auto rounded = [bytes](std::uint64_t unit) { return bytes / unit + (bytes % unit >= unit / 2 ? 1 : 0); };
    return bytes >= kMegabyte ? std::to_string(rounded(kMegabyte)) + " MB" : std::to_string(rounded(kKilobyte)) + " KB";
}

} // namespace QevDatapackage
