#pragma once

#include <cstdint>
#include <ctime>
#include <string>

/// Crash reports: a handler of the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) that
/// writes the signal, the faulting address and a backtrace to
/// "KASTORIN-<executable's creation time, UTC>-<local time of the crash>.dmp" and then lets the
/// signal end the process. Nothing is written while a debugger is attached, so that it sees the
/// fault as it happened.
class CrashReport
{
public:
    /// A calendar time broken down as the report's name needs it.
    struct CivilTime
    {
        int year = 1970;
        int month = 1; ///< 1..12
        int day = 1;   ///< 1..31
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    /// Installs the handler for the process, writing into `folder` (which must exist). Returns
    /// false when a handler could not be installed. Calling it again replaces the folder. The
    /// calling thread and every thread started through VornDicomCommon::Thread afterwards get a
    /// signal stack of their own (PrepareThread), so that a stack overflow there is reported too.
    static bool Install(const std::string& folder);

    /// Gives the calling thread a signal stack (kept while it runs) and, where the OpenMP runtime
    /// allows, the workers it forks for parallel loops. Idempotent per thread.
    static void PrepareThread();

    /// The report's file name for the two times.
    static std::string FileName(const CivilTime& executableCreatedUtc, const CivilTime& crashLocal);
    static std::string FileName(const std::tm& executableCreatedUtc, const std::tm& crashLocal);

    /// Seconds since 1970 (UTC, or already shifted to local time) as calendar time, without the C
    /// library: safe inside a signal handler.
    static CivilTime FromEpochSeconds(std::int64_t seconds);

    /// Whether a tracer (debugger) is attached to this process; reads procfs only.
    static bool IsDebuggerAttached();
};
