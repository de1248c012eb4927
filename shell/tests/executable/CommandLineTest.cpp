// The built viewer's command line as a Linux user tries it: --help and --version print and end
// the process before any window, display or log; an option it does not know is refused.

#include "dicomdata/testsupport/TemporaryFolder.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Outcome
{
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CommandLine : public ::testing::Test
{
protected:
    // The executable in a folder of its own, where it would write its log, on no display at all:
    // Qt's platform for X, with nothing to connect to, would end the process at its start.
    Outcome Start(const QStringList& arguments, const QString& platform = "xcb") const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", platform);
        environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
        environment.insert("LSAN_OPTIONS", "suppressions=" KASTORIN_LSAN_SUPPRESSIONS ":print_suppressions=0");
        QProcess viewer;
        viewer.setProcessEnvironment(environment);
        viewer.setWorkingDirectory(QString::fromStdString(folder.Path()));
        viewer.start(QString::fromStdString(executable), arguments);
        Outcome run;
        run.finished = viewer.waitForFinished(60'000);
        if (!run.finished)
        {
            viewer.kill();
            viewer.waitForFinished();
        }
        run.crashed = viewer.exitStatus() != QProcess::NormalExit;
        run.exitCode = viewer.exitCode();
        run.out = viewer.readAllStandardOutput().toStdString();
        run.err = viewer.readAllStandardError().toStdString();
        return run;
    }

    void SetUp() override
    {
        std::error_code error;
        fs::create_hard_link(KASTORIN_EXECUTABLE, executable, error);
        if (error)
            fs::copy_file(KASTORIN_EXECUTABLE, executable);
    }

    bool WroteLog() const { return fs::exists(folder.File("bin/KASTORIN.log")); }

    KastorinTest::TemporaryFolder folder;
    const std::string executable = folder.File("bin/kastorin");
};

TEST_F(CommandLine, HelpListsEveryOptionAndEndsWithoutADisplay)
{
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"/data", "--help"},
                                         QStringList{"--no-such-option", "--help"}})
    {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome run = Start(arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("Usage: kastorin [OPTION]... [FOLDER | FILE | DICOMDIR]\n", 0), 0u) << run.out;
        for (const char* option :
             {"-h, --help ", "--version ", "--close-when-ready ", "--close-while-scanning\n", "--  ", "-platform NAME"})
            EXPECT_NE(run.out.find(option), std::string::npos) << option << " is not in\n" << run.out;
        EXPECT_FALSE(WroteLog()) << "the viewer started";
    }
}

TEST_F(CommandLine, VersionPrintsTheVersionAndItsRevisionAndEndsWithoutADisplay)
{
    const Outcome run = Start({"--version"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // "KASTORIN 1.0.0.2 (0123456789ab)", the revision as crash reports name it.
    EXPECT_EQ(run.out.rfind("KASTORIN ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 2), ")\n") << run.out;
    EXPECT_FALSE(WroteLog());
}

TEST_F(CommandLine, AnUnknownOptionIsNamedAndRefused)
{
    for (const QStringList& arguments :
         {QStringList{"--no-such-option"}, QStringList{"-x", "/data"}, QStringList{"--close-when-ready", "--verbose"}})
    {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome run = Start(arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const std::string option =
            (arguments.size() == 2 && arguments[0] == "--close-when-ready" ? arguments[1] : arguments[0]).toStdString();
        EXPECT_EQ(run.err, "kastorin: unknown option '" + option + "'\nTry 'kastorin --help' for more information.\n");
        EXPECT_FALSE(WroteLog());
    }
}

// Qt's own options and what follows "--" are no unknown options: the viewer starts (here on a
// path that does not exist, which its test switch ends with status 2).
TEST_F(CommandLine, QtsOptionsAndAPathAfterTwoDashesStartTheViewer)
{
    const Outcome run = Start({"-platform", "offscreen", "-reverse", "--close-when-ready", "--", "-no-such-folder"});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.out.find("status: "), std::string::npos) << run.out << run.err;
    std::ifstream log(folder.File("bin/KASTORIN.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(folder.Path() + "-no-such-folder does not exist"), std::string::npos) << text;
}
} // namespace
