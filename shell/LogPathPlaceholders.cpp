/*
 * Gives ReplaceLoggedPaths a function that turns a path into a short tag: eight hex digits of a
 * hash, then the extension if it is a known one. The hash starts from a key drawn per process, so
 * one path keeps its tag throughout a run and the lines about it can still be matched.
 */
#include "shell/LogPathPlaceholders.h"

#include "foundation/LogPath.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>

namespace
{
// Extensions kept: those of the files the viewer reads and writes. Any other could be a name.
constexpr std::array<const char*, 16> kKnownExtensions = {"dcm", "dicom", "dic", "ima",  "img", "raw", "j2k", "jp2",
                                                          "jpg", "jpeg",  "png", "html", "htm", "xml", "log", "txt"};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::uint64_t ProcessKey()
{
    // Drawn once: a key that changed between calls would give the same path different tags.
    static const std::uint64_t key = []() -> std::uint64_t {
        try
        {
            std::random_device device;
            return (std::uint64_t(device()) << 32) ^ device();
        }
        catch (const std::exception&)
        {
            // No entropy source: the clock still differs from run to run.
            return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }();
    return key;
}

std::string Placeholder(const std::string& path)
{
    // FNV-1a over the process's key and the path.
    std::uint64_t hash = 14695981039346656037ULL ^ ProcessKey();
    for (const char c : path)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char digits[9];
    // The upper half of the hash is folded into the lower, and the cast keeps 32 bits: eight
    // digits, which with the final null fill the nine bytes.
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>((hash >> 32) ^ hash));

    std::string placeholder = std::string("<path ") + digits;
    const auto lastSeparator = std::find_if(path.rbegin(), path.rend(), IsSeparator);
    // base() points just past the last separator, so "/a/b.DCM" gives "b.DCM"; without a separator
    // the name is the whole path.
    const std::string name(lastSeparator.base(), path.end());
    const std::size_t dot = name.rfind('.');
    // A dot in first place, as in ".log", starts a name and not an extension.
    if (dot != std::string::npos && dot > 0)
    {
        std::string extension = name.substr(dot + 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Compared in lower case but appended as written, so "b.DCM" keeps ".DCM".
        if (std::find_if(kKnownExtensions.begin(), kKnownExtensions.end(),
                         [&](const char* known) { return extension == known; }) != kKnownExtensions.end())
            placeholder += name.substr(dot);
    }
    return placeholder + ">";
}
} // namespace

std::string WithPathPlaceholders(const std::string& line)
{
    return ReplaceLoggedPaths(line, Placeholder);
}
