#include <gtest/gtest.h>

#include "foundation/LogPath.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string Streamed(const std::string& path)
{
    std::ostringstream out;
    out << LogPath(path) << ": empty file";
    return out.str();
}

std::string Bracketed(const std::string& message)
{
    return ReplaceLoggedPaths(message, [](const std::string& path) { return "[" + path + "]"; });
}
} // namespace

// Whatever a name holds, the marks find it whole, and the log file gets it back as it was (only
// control characters, which could forge lines and marks, become '?').
TEST(LogPathTest, MarksEachPathWholeWhateverItsNamesRead)
{
    struct Case
    {
        const char* name;
        std::string path;
        std::string shown; ///< as the log file shows it
    };
    const std::vector<Case> cases = {
        {"plain", "/srv/DOE_JOHN/IM1.dcm", "/srv/DOE_JOHN/IM1.dcm"},
        {"colon and space", "/srv/DOE: JOHN/IM1", "/srv/DOE: JOHN/IM1"},
        {"brackets and parentheses", "/srv/[DOE] (JOHN)/{x} <y>", "/srv/[DOE] (JOHN)/{x} <y>"},
        {"quotes", "/srv/\"DOE\" 'JOHN'", "/srv/\"DOE\" 'JOHN'"},
        {"line ends and marks", std::string("/srv/DOE\nJOHN\r\x01\x02/IM1"),
         "/srv/DOE?JOHN" + std::string(3, '?') + "/IM1"},
        {"non-ASCII", "/srv/M\xC3\xBCller^J\xC3\xBCrgen/\xE5\xB1\xB1\xE7\x94\xB0",
         "/srv/M\xC3\xBCller^J\xC3\xBCrgen/\xE5\xB1\xB1\xE7\x94\xB0"},
        {"log words", "/srv/ScanningFilesCommand::ExecuteFolder_i End: file not read; is PR Modality File",
         "/srv/ScanningFilesCommand::ExecuteFolder_i End: file not read; is PR Modality File"},
        {"relative, no separator", "DOE JOHN", "DOE JOHN"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string message = Streamed(c.path);
        EXPECT_EQ(WithoutPathMarks(message), c.shown + ": empty file");
        EXPECT_EQ(Bracketed(message), "[" + c.shown + "]: empty file");
    }
}

TEST(LogPathTest, TextAroundTheMarksIsKeptAndBrokenMarksHideTheRest)
{
    const std::string two = "from " + std::string{kLogPathStart} + "/a" + kLogPathEnd + " to " + kLogPathStart +
                            "/b c" + kLogPathEnd + "; done";
    EXPECT_EQ(Bracketed(two), "from [/a] to [/b c]; done");
    EXPECT_EQ(WithoutPathMarks(two), "from /a to /b c; done");
    // A start that is never closed hides everything after it; a stray end is only dropped.
    EXPECT_EQ(Bracketed("x " + std::string{kLogPathStart} + "/a: y"), "x [/a: y]");
    EXPECT_EQ(Bracketed("x " + std::string{kLogPathEnd} + "y"), "x y");
    EXPECT_EQ(WithoutPathMarks("no path here"), "no path here");
}

namespace
{
namespace fs = std::filesystem;

// The index of the quote that closes the literal opened at `at`.
std::size_t LiteralEnd(const std::string& text, std::size_t at)
{
    std::size_t i = at + 1;
    for (; i < text.size() && text[i] != text[at]; ++i)
        if (text[i] == '\\')
            ++i;
    return i;
}

// The index after the parenthesis that closes the one at `open`, skipping string and character
// literals; npos when it is not closed.
std::size_t ClosingParenthesis(const std::string& text, std::size_t open)
{
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '"' || c == '\'')
        {
            i = LiteralEnd(text, i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i + 1;
    }
    return std::string::npos;
}

// Splits `text` at `separator` where it stands outside parentheses, brackets and literals.
std::vector<std::string> TopLevelParts(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '"' || c == '\'')
        {
            i = LiteralEnd(text, i);
            continue;
        }
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
            --depth;
        else if (depth == 0 && text.compare(i, separator.size(), separator) == 0)
        {
            parts.push_back(text.substr(start, i - start));
            start = i + separator.size();
            i = start - 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Where the log statement whose macro name starts at `at` opens its arguments, or npos when the
// word there is no log macro ("OFLOG_WARN(", "DCMJP2K_INFO(", the reader's "LOG_FILE_LINE(").
std::size_t ArgumentsOfLogMacro(const std::string& source, std::size_t at)
{
    static const std::vector<std::string> macros = [] {
        std::vector<std::string> names = {"LOG_FILE_LINE"};
        for (const char* prefix : {"OFLOG_", "DCMJP2K_"})
            for (const char* level : {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"})
                names.push_back(std::string(prefix) + level);
        return names;
    }();
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
        return std::string::npos;
    for (const std::string& macro : macros)
        if (source.compare(at, macro.size(), macro) == 0)
        {
            const std::size_t open = source.find_first_not_of(" \t", at + macro.size());
            return open != std::string::npos && source[open] == '(' ? open : std::string::npos;
        }
    return std::string::npos;
}

// The values put together into a log line's text: the message's operands of "<<" (OFLOG takes
// a logger first, DCMJP2K none), or the terms of the cause and text after LOG_FILE_LINE's typed
// path.
std::vector<std::string> LoggedValues(const std::string& macroArguments, bool fileLine)
{
    const std::vector<std::string> arguments = TopLevelParts(macroArguments, ",");
    if (!fileLine)
        return TopLevelParts(arguments.back(), "<<");
    std::vector<std::string> values;
    for (std::size_t i = 3; i < arguments.size(); ++i)
        for (const std::string& term : TopLevelParts(arguments[i], "+"))
            values.push_back(term);
    return values;
}

// The parts of the message of each log statement in `source` that stream a value named like a
// path, folder, file or directory (or a call on one) without LogPath: sizes and counts (names
// ending in "count") aside.
std::vector<std::string> UnmarkedPaths(const std::string& source)
{
    std::vector<std::string> found;
    for (std::size_t at = source.find('_'); at != std::string::npos; at = source.find('_', at + 1))
    {
        const std::size_t word = source.find_last_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at);
        const std::size_t start = word == std::string::npos ? 0 : word + 1;
        const std::size_t open = ArgumentsOfLogMacro(source, start);
        if (open == std::string::npos)
            continue;
        const std::size_t close = ClosingParenthesis(source, open);
        if (close == std::string::npos)
            continue;
        at = close - 1;
        const bool fileLine = source.compare(start, 13, "LOG_FILE_LINE") == 0;
        for (const std::string& raw : LoggedValues(source.substr(open + 1, close - open - 2), fileLine))
        {
            const std::string part = Trimmed(raw);
            if (part.empty() || part.front() == '"' || part.front() == '\'' || part.rfind("LogPath(", 0) == 0)
                continue;
            // The names in the part, not the words of its literals.
            std::string code;
            bool inLiteral = false;
            for (const char c : part)
            {
                if (c == '"')
                    inLiteral = !inLiteral;
                else if (!inLiteral)
                    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const bool named = code.find("path") != std::string::npos || code.find("folder") != std::string::npos ||
                               code.find("file") != std::string::npos || code.find("dir") != std::string::npos;
            const bool count = EndsWith(part, ".size()") || EndsWith(part, ".length()") || EndsWith(part, ".empty()") ||
                               EndsWith(code, "count") || EndsWith(part, ".message()");
            if (named && !count)
                found.push_back(part);
        }
    }
    return found;
}
} // namespace

// The check below on statements of each kind: what it must find, and what it must let pass.
TEST(LogPathTest, TheSourceCheckFindsPathsStreamedWithoutLogPath)
{
    struct Case
    {
        const char* source;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {R"x(OFLOG_WARN(DicomDataLogger(), path << ": empty file");)x", {"path"}},
        {"OFLOG_INFO(logger,\n    dicomDirPath << \": \" << count << \" records\");", {"dicomDirPath"}},
        {R"x(OFLOG_INFO(ShellLogger(), "FilesPath:" << paths.front());)x", {"paths.front()"}},
        {R"x(OFLOG_INFO(DicomDataLogger(), files.front());)x", {"files.front()"}},
        {R"x(OFLOG_WARN(logger(), m_path << ": " << m_leftOut << " more");)x", {"m_path"}},
        {R"x(OFLOG_WARN(logger(), Describe(header) << ": " << header->GetFilePath());)x", {"header->GetFilePath()"}},
        {R"x(OFLOG_WARN(DicomDataLogger(), LogPath(path) << ": empty file (" << error.message() << ")");)x", {}},
        {R"x(OFLOG_INFO(DicomDataLogger(), "Files size: " << files.size() << " in " << LogPath(folder));)x", {}},
        {R"x(OFLOG_INFO(DicomDataLogger(), "a file path of " << count << " folders");)x", {}},
        {R"x(OFLOG_INFO(DicomDataLogger(), "FolderOrFiles size:" << m_folderOrFiles.size());)x", {}},
        {R"x(DCMJP2K_WARN("cannot read " << filename << ": " << why);)x", {"filename"}},
        {R"x(OFLOG_INFO(DicomDataLogger(), folderCount << " folders, " << walk.fileCount << " files");)x", {}},
        {R"x(LOG_FILE_LINE(WARN, path, "cannot be listed", ": cannot be listed (" + ec.message() + ")");)x", {}},
        {R"x(LOG_FILE_LINE(WARN, folder, "linked", ": leads to " + target + " in " + parentFolder);)x",
         {"parentFolder"}},
        {R"x(SCOPED_TRACE(path); MY_INFO(path); OFLOG_INFOS(path);)x", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnmarkedPaths(c.source), c.found) << c.source;
}

// Every path reaches the log through LogPath, so that a crash report can hide it whole: a log
// statement of the viewer's libraries that streams a path, a folder or a file name without it is
// named here with its file.
TEST(LogPathTest, EveryLogStatementOfTheSourcesMarksItsPaths)
{
    const fs::path root = fs::path(KASTORIN_TESTDATA).parent_path();
    std::size_t sources = 0;
    for (const char* library :
         {"foundation", "dcmjp2k", "dicomdata", "scene", "cells", "graphics", "workflow", "shell", "platform", "bench"})
    {
        for (const auto& entry : fs::recursive_directory_iterator(root / library))
        {
            // Tests log what their cases hold; the viewer's own code is what the user runs.
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h") ||
                relative.find("/tests/") != std::string::npos || relative.find("/testsupport/") != std::string::npos ||
                relative.find("/fuzz/") != std::string::npos)
                continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            const std::string source = text.str();
            ++sources;
            for (const std::string& part : UnmarkedPaths(source))
                ADD_FAILURE() << relative << ": " << part;
        }
    }
    // The walk found the sources it is about.
    EXPECT_GT(sources, 300u);
}
