/*
 * Logs a file's line at once when no FileLines is installed on the thread or when it is the first
 * of its cause; later ones are only counted. The destructor or WriteCounts turns those counts into
 * summary lines. Scopes set a thread-local pointer, so threads can share one object through its
 * mutex and atomic counter.
 */
#include "dicomdata/log/FileLines.h"

#include "dcmtk/oflog/logger.h"

#include <sstream>
#include <vector>

namespace QevDatapackage
{

namespace
{

thread_local FileLines* t_installed = nullptr;

void Log(const FileLines::Where& where, dcmtk::log4cplus::LogLevel level, const std::string& message)
{
    // As the toolkit's log macros do, so that the line shows the caller's function and line.
    dcmtk::log4cplus::detail::macro_forced_log(DicomDataLogger(), level, OFString(message.c_str(), message.size()),
                                               where.file, where.line, where.function);
}

} // namespace

FileLines::~FileLines()
{
    WriteCounts();
}

void FileLines::WriteCounts()
{
    std::vector<CauseTally<Key>::Cause> causes;
    {
        // Copied and cleared under one lock, so no count is lost between; logging follows outside
        // it, and Note on other threads need not wait.
        const std::lock_guard<std::mutex> lock(m_mutex);
        causes = m_tally.Causes();
        m_tally.Clear();
    }
    for (const auto& cause : causes)
    {
        // A single file already had its full line from Note.
        if (cause.count < 2)
            continue;
        std::ostringstream line;
        line << cause.count << " files: " << cause.key.cause << "; files: " << CauseTally<Key>::Names(cause);
        Log(cause.key.where, cause.key.level, line.str());
    }
}

FileLines::Scope::Scope(FileLines* lines) : m_outer(t_installed)
{
    t_installed = lines;
}

FileLines::Scope::~Scope()
{
    t_installed = m_outer;
}

FileLines* FileLines::Current()
{
    return t_installed;
}

bool FileLines::AdmitToolkitMessage()
{
    FileLines* lines = t_installed;
    // fetch_add returns the count before this message: 0 to 99 pass, 100 and above do not.
    return !lines || lines->m_toolkitMessages.fetch_add(1, std::memory_order_relaxed) < kToolkitMessages;
}

void FileLines::Note(const Where& where, dcmtk::log4cplus::LogLevel level, const std::string& path,
                     const std::string& cause, const std::string& text)
{
    if (!DicomDataLogger().isEnabledFor(level))
        return;
    if (FileLines* lines = t_installed)
    {
        const std::lock_guard<std::mutex> lock(lines->m_mutex);
        if (!lines->m_tally.Add(Key{level, cause, where}, path))
            return;
    }
    std::ostringstream line;
    line << LogPath(path) << (text.empty() ? ": " + cause : text);
    Log(where, level, line.str());
}

} // namespace QevDatapackage
