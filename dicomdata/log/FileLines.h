#pragma once

// Brings DCMTK in (its log levels): include it from .cpp files only.
#include "dicomdata/log/DicomDataLogger.h"

#include "dicomdata/log/CauseTally.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace QevDatapackage
{

/// The reader's lines about single files: why one is not read, why its image has no pixels, that
/// the toolkit said more of it than was logged. A folder or a DICOMDIR of 75,000 such files must
/// not write 75,000 lines (the log rolls over at 10 MB and loses every earlier run), so a scan or
/// a loading command gathers them while it runs, as one installed on its threads (Scope): the
/// first file of each cause is logged at once, in the very line it would have alone, and
/// WriteCounts (or the end) adds one line per cause that met more files, with their count and the
/// first few paths. The toolkit's messages get a budget per scan too. Without one installed (a
/// file read on its own), every line is logged at once. Thread-safe.
class FileLines
{
public:
    /// The toolkit's messages logged in one scan; ToolkitMessages counts the rest per file.
    static constexpr std::uint64_t kToolkitMessages = 100;

    FileLines() = default;
    /// Writes the count lines still due (a stopped scan ends here).
    ~FileLines();
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;

    /// Writes one line per cause met more than once since the last call, and starts afresh.
    void WriteCounts();

    /// Installs `lines` on this thread while it lives (null installs none); scopes nest.
    class Scope
    {
    public:
        explicit Scope(FileLines* lines);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FileLines* m_outer;
    };

    /// The one installed on this thread; null when none.
    static FileLines* Current();

    /// Whether one more message of the toolkit may be logged in this thread's scan: always
    /// without one installed.
    static bool AdmitToolkitMessage();

    /// Where a line is logged from, as the log's layout shows it.
    struct Where
    {
        const char* file;
        int line;
        const char* function;
    };

    /// The line `path` + `text` (": " + `cause` when `text` is empty) at `level`: logged at once
    /// without a scan or for the first of its cause in one, else counted under `cause`.
    /// Called through LOG_FILE_LINE.
    static void Note(const Where& where, dcmtk::log4cplus::LogLevel level, const std::string& path,
                     const std::string& cause, const std::string& text = std::string());

private:
    struct Key
    {
        dcmtk::log4cplus::LogLevel level;
        std::string cause;
        Where where; ///< of its first file
        bool operator==(const Key& other) const { return level == other.level && cause == other.cause; }
    };

    std::mutex m_mutex;
    CauseTally<Key> m_tally; // guarded by m_mutex
    std::atomic<std::uint64_t> m_toolkitMessages{0};
};

} // namespace QevDatapackage

/// A reader's line about one file, its path as a typed argument:
/// `LOG_FILE_LINE(INFO, path, "empty file")`, or with the line's own text after the path:
/// `LOG_FILE_LINE(WARN, path, "cannot be opened", ": cannot be opened (" + why + ")")`.
#define LOG_FILE_LINE(level, path, ...)                                                                                \
    ::QevDatapackage::FileLines::Note(                                                                                 \
        ::QevDatapackage::FileLines::Where{__FILE__, __LINE__, DCMTK_LOG4CPLUS_MACRO_FUNCTION()},                      \
        dcmtk::log4cplus::level##_LOG_LEVEL, path, __VA_ARGS__)
