#pragma once

#include <memory>
#include <string>
#include <vector>

namespace KastorinTest
{

/// Collects the messages of a DCMTK logger and of the loggers below it (by default the viewer's
/// "VornDicomViewer", so the lines of every library's "VornDicomViewer.<library>" logger) at level
/// INFO and above while it lives; restores the logger's level afterwards. Thread-safe.
class LogCapture
{
public:
    explicit LogCapture(const std::string& loggerName = "VornDicomViewer");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Messages() const;
    /// Messages that contain `text`.
    std::vector<std::string> Matching(const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace KastorinTest
