#pragma once

#include <string>

/// Name, size limit, backup count and line layout of the viewer's log.
constexpr const char* kLogFileName = "KASTORIN.log";
constexpr long kLogMaxFileSize = 10485760;
constexpr int kLogMaxBackups = 5;
constexpr const char* kLogPattern = "%D{%Y-%m-%d %H:%M:%S.%q} %5p %i:%t %M%L %m%n";

/// Sends every log line of the process to "KASTORIN.log" next to the executable, or in the user's
/// data folder when the executable's folder is not writable: the root logger's appenders are
/// replaced by one rolling file appender (and one that keeps the last lines for crash reports,
/// RecentLogLines), and its level becomes INFO. Returns the log file's path;
/// empty, with the logging left as it was, when no writable folder was found.
std::string InitLogging();

/// The same in a given folder (created when missing) with a given size limit and backup count.
/// The logging library does not roll below 200 KiB, whatever the limit says.
std::string InitLoggingIn(const std::string& folder, long maxFileSize = kLogMaxFileSize,
                          int maxBackups = kLogMaxBackups);
