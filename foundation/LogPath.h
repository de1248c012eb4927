#pragma once

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

/// A path in a log message: `OFLOG_WARN(logger, LogPath(path) << ": empty file")`. Folder and file
/// names are often patients' names: the log file keeps them as they are, while the lines a crash
/// report takes replace each marked path whole, whatever its names read (": ", brackets, quotes,
/// line ends, the log's own words). Only the marks decide, never a line's wording, so every path
/// (a file ID too) reaches a log line through LogPath; a test of the sources finds log statements
/// that stream a path, folder or file without it.
///
/// In the message the path lies between kLogPathStart and kLogPathEnd, each control character of
/// it turned into '?': no name can forge a line or a mark of its own. Header only, so that the
/// lowest libraries and their test support use the same marks.
constexpr char kLogPathStart = '\x01';
constexpr char kLogPathEnd = '\x02';

class LogPath
{
public:
    /// Keeps a reference: use it inside the log statement's expression only.
    explicit LogPath(const std::string& path) : m_path(path) {}

    friend std::ostream& operator<<(std::ostream& out, const LogPath& marked)
    {
        out << kLogPathStart;
        for (const char c : marked.m_path)
            out << (std::iscntrl(static_cast<unsigned char>(c)) ? '?' : c);
        return out << kLogPathEnd;
    }

private:
    const std::string& m_path;
};

/// `message` with each marked path replaced by `replace(path)` (a std::string), the text around it
/// kept. A start without an end marks the rest of the message; an end without a start is dropped.
template <class Replace>
std::string ReplaceLoggedPaths(const std::string& message, Replace replace)
{
    std::string out;
    out.reserve(message.size());
    std::string::size_type at = 0;
    while (at < message.size())
    {
        const std::string::size_type start = message.find(kLogPathStart, at);
        for (std::string::size_type i = at; i < std::min(start, message.size()); ++i)
            if (message[i] != kLogPathEnd)
                out += message[i];
        if (start == std::string::npos)
            break;
        const std::string::size_type end = message.find(kLogPathEnd, start + 1);
        const std::string::size_type stop = end == std::string::npos ? message.size() : end;
        out += replace(message.substr(start + 1, stop - start - 1));
        at = end == std::string::npos ? message.size() : end + 1;
    }
    return out;
}

/// The message as the log file shows it: the marks gone, the paths as they were logged.
inline std::string WithoutPathMarks(const std::string& message)
{
    if (message.find_first_of(std::string{kLogPathStart, kLogPathEnd}) == std::string::npos)
        return message;
    return ReplaceLoggedPaths(message, [](const std::string& path) { return path; });
}
