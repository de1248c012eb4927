/*
 * Checks that UsePassiveOpenMPWaits restarts the process with passive OpenMP waits, by forking a
 * child that calls it and letting the restarted program run this same test again. An environment
 * variable carries the report's path across the restart and tells the second run to write its
 * findings and exit. The parent waits for the child before it reads the two lines of the report.
 */
#include <gtest/gtest.h>

#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/OpenMPWaitPolicy.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* kReportTo = "KASTORIN_TEST_RESTART_REPORT";
}

TEST(OpenMPWaitPolicyTest, TheRestartedProcessWaitsPassivelyAndKeepsTheExecutablesName)
{
    // In the restarted process this test only says what it found.
    if (const char* report = std::getenv(kReportTo))
    {
        std::ifstream comm("/proc/self/comm");
        std::string name;
        std::getline(comm, name);
        std::ofstream(report) << name << "\n" << std::getenv("OMP_WAIT_POLICY") << "\n";
        std::_Exit(0);
    }
    KastorinTest::TemporaryFolder folder;
    const std::string report = folder.File("restarted.txt");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::unsetenv("OMP_WAIT_POLICY");
        ::setenv(kReportTo, report.c_str(), 1);
        std::string filter = "--gtest_filter=OpenMPWaitPolicyTest.*";
        // argv[0] differs from the executable's name on purpose, so the expected "shell_tests"
        // cannot come from the arguments.
        char name[] = "restarted";
        char* argv[] = {name, filter.data(), nullptr};
        UsePassiveOpenMPWaits(argv);
        std::_Exit(5); // not restarted
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream file(report);
    std::string name;
    std::string policy;
    std::getline(file, name);
    std::getline(file, policy);
    EXPECT_EQ(name, "shell_tests");
    EXPECT_EQ(policy, "PASSIVE");
}
