#include "shell/LogPathPlaceholders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>

namespace
{
constexpr std::size_t kNone = std::string::npos;

// Where a path that no bracket or quote opened ends: the words the readers' lines go on with.
constexpr std::array<const char*, 5> kPathEnds = {": ", "; ", " is ", " leads ", " not found"};
// The phrases after which a DICOMDIR record's file ID follows, whatever it looks like.
constexpr std::array<const char*, 2> kFileIdPhrases = {"referenced file ID ", "referenced file "};
// The phrase after which the rest of a line lists DICOMDIR file IDs, whatever they look like.
constexpr const char* kFileIdList = "file IDs: ";
// Extensions kept: those of the files the viewer reads and writes. Any other could be a name.
constexpr std::array<const char*, 16> kKnownExtensions = {"dcm", "dicom", "dic", "ima",  "img", "raw", "j2k", "jp2",
                                                          "jpg", "jpeg",  "png", "html", "htm", "xml", "log", "txt"};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

char CloserOf(char opener)
{
    switch (opener)
    {
    case '(':
        return ')';
    case '[':
        return ']';
    case '<':
        return '>';
    case '{':
        return '}';
    case '"':
        return '"';
    case '\'':
        return '\'';
    default:
        return 0;
    }
}

bool StartsWith(const std::string& text, std::size_t at, const char* prefix)
{
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// A path may begin after these: the start, a space, an opener, or a label's ':' or '='.
bool MayPrecedePath(const std::string& text, std::size_t at)
{
    if (at == 0)
        return true;
    const char before = text[at - 1];
    return before == ' ' || before == ':' || before == '=' || CloserOf(before) != 0;
}

bool StartsLikeAPath(const std::string& text, std::size_t at)
{
    return text[at] == '/' || StartsWith(text, at, "./") || StartsWith(text, at, "../") || StartsWith(text, at, "~/");
}

// A word (up to the next space) with a backslash: a DICOMDIR file ID, never prose.
bool IsBackslashWord(const std::string& text, std::size_t at)
{
    const std::size_t end = std::min(text.find(' ', at), text.size());
    return std::find(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end),
                     '\\') != text.begin() + static_cast<std::ptrdiff_t>(end);
}

// Where a path from `at` ends when nothing opened it.
std::size_t OpenEnd(const std::string& text, std::size_t at)
{
    std::size_t end = text.size();
    for (const char* word : kPathEnds)
        end = std::min(end, text.find(word, at));
    return end;
}

// Where a path from `at`, opened by `opener` just before it, ends: at its closer (brackets counted
// in pairs), or at the end of the text when there is none.
std::size_t ClosedEnd(const std::string& text, std::size_t at, char opener)
{
    const char closer = CloserOf(opener);
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i)
    {
        if (text[i] == closer && depth == 0)
            return i;
        if (opener != closer && text[i] == opener)
            ++depth;
        else if (opener != closer && text[i] == closer)
            --depth;
    }
    return text.size();
}

std::uint64_t ProcessKey()
{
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
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>((hash >> 32) ^ hash));

    std::string placeholder = std::string("<path ") + digits;
    const auto lastSeparator = std::find_if(path.rbegin(), path.rend(), IsSeparator);
    const std::string name(lastSeparator.base(), path.end());
    const std::size_t dot = name.rfind('.');
    if (dot != kNone && dot > 0)
    {
        std::string extension = name.substr(dot + 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::find_if(kKnownExtensions.begin(), kKnownExtensions.end(),
                         [&](const char* known) { return extension == known; }) != kKnownExtensions.end())
            placeholder += name.substr(dot);
    }
    return placeholder + ">";
}
} // namespace

std::string WithPathPlaceholders(const std::string& message)
{
    std::string out;
    out.reserve(message.size());
    std::size_t at = 0;
    // The readers begin their lines with the file's path: "<path>: what happened".
    const std::size_t headEnd = message.find(": ");
    if (headEnd != kNone &&
        std::any_of(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(headEnd), IsSeparator))
    {
        out += Placeholder(message.substr(0, headEnd));
        at = headEnd;
    }
    while (at < message.size())
    {
        if (StartsWith(message, at, kFileIdList))
        {
            const std::size_t list = at + std::strlen(kFileIdList);
            out.append(message, at, list - at);
            if (list < message.size())
                out += Placeholder(message.substr(list));
            break;
        }
        std::size_t start = kNone;
        for (const char* phrase : kFileIdPhrases)
        {
            if (StartsWith(message, at, phrase))
            {
                start = at + std::strlen(phrase);
                break;
            }
        }
        if (start == kNone && MayPrecedePath(message, at) &&
            (StartsLikeAPath(message, at) || IsBackslashWord(message, at)))
            start = at;
        const char opener = start != kNone && start > 0 ? message[start - 1] : 0;
        if (start == kNone && (message[at] == '"' || message[at] == '\'') && MayPrecedePath(message, at))
        {
            // Quoted text is a path when it holds a separator (an apostrophe inside a word opens nothing).
            const std::size_t end = ClosedEnd(message, at + 1, message[at]);
            if (end < message.size() && std::any_of(message.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                                    message.begin() + static_cast<std::ptrdiff_t>(end), IsSeparator))
            {
                out += message[at];
                out += Placeholder(message.substr(at + 1, end - at - 1));
                at = end;
                continue;
            }
        }
        if (start == kNone || start >= message.size())
        {
            out += message[at++];
            continue;
        }
        out.append(message, at, start - at);
        const std::size_t end = CloserOf(opener) != 0 ? ClosedEnd(message, start, opener) : OpenEnd(message, start);
        out += Placeholder(message.substr(start, end - start));
        at = end;
    }
    return out;
}
