#pragma once

#include <memory>
#include <string>
#include <vector>

namespace KastorinTest
{

/// Collects the messages of a DCMTK logger and of the loggers below it (by default the viewer's
/// "VornDicomViewer", so the lines of every library's "VornDicomViewer.<library>" logger) at
/// `level` and above (by default INFO) while it lives; restores the logger's level afterwards.
/// Messages are kept as the log file shows them: paths without their marks (LogPath).
/// Thread-safe. It lives with the lowest library that logs through DCMTK, so that every test
/// folder may use it.
class LogCapture
{
public:
    /// DCMTK's INFO_LOG_LEVEL; the other levels are OFLogger's.
    static const int kInfoLevel = 20000;

    explicit LogCapture(const std::string& loggerName = "VornDicomViewer", int level = kInfoLevel);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Messages() const;
    /// Messages at WARN level and above.
    std::vector<std::string> Warnings() const;
    /// Messages that contain `text`.
    std::vector<std::string> Matching(const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace KastorinTest
