#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

/// Prints like the console reporter and keeps the median times of each benchmark (by function
/// name), so that a benchmark's main can print ratios against its peer at the end.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
    }

    /// Wall time: what the user waits.
    std::map<std::string, double> medians;
    /// CPU time of the calling thread: the steadier figure on a busy machine.
    std::map<std::string, double> cpuMedians;
};
