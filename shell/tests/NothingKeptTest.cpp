// "It keeps nothing between runs": opening and closing the Open dialogs writes no file into the
// user's home or configuration folder (Qt's file dialog would save its history and last folder,
// often named after a patient, in QtProject.conf).

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cells/CommandIds.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/MainFrm.h"
#include "shell/tests/ShellTestSupport.h"

namespace
{

// Sets an environment variable for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = std::make_unique<std::string>(old);
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::unique_ptr<std::string> m_old;
};

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(entry.path().string());
    return entries;
}

} // namespace

// The dialogs run in a child process that starts with the scratch folders as home and
// configuration folder, so that Qt's settings see them from the start; the cache (the font
// library's) goes elsewhere.
TEST(NothingKept, OpeningAndClosingTheOpenDialogsWritesNoFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const kVariable = "KASTORIN_TEST_SCRATCH";
    std::unique_ptr<KastorinTest::TemporaryFolder> own;
    std::string scratch;
    if (const char* inherited = std::getenv(kVariable))
        scratch = inherited;
    else
    {
        own = std::make_unique<KastorinTest::TemporaryFolder>();
        scratch = own->Path();
        std::filesystem::create_directories(scratch + "home");
        std::filesystem::create_directories(scratch + "cache");
    }
    const std::string home = scratch + "home";
    const ScopedVariable inheritedScratch(kVariable, scratch);
    const ScopedVariable homeFolder("HOME", home);
    const ScopedVariable configFolder("XDG_CONFIG_HOME", home);
    const ScopedVariable cacheFolder("XDG_CACHE_HOME", scratch + "cache");

    EXPECT_EXIT(
        {
            ShellTest::QuietViewerApp app;
            if (!app.InitInstance({"kastorin"}))
                std::_Exit(3);
            int closed = 0;
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&closed] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                {
                    dialog->reject();
                    ++closed;
                }
            });
            closer.start(20);
            app.GetMainFrame()->ExecuteCommand(ID_FILE_OPEN);
            app.GetMainFrame()->ExecuteCommand(ID_OPEN_DICOM_FILES);
            std::_Exit(closed == 2 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Entries(home), std::vector<std::string>());
}
