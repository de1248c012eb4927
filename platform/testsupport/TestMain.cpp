#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

// Leaks inside system libraries that Qt loads (D-Bus buffers, fontconfig caches), not ours.
// LeakSanitizer asks for these itself, so they hold however the tests are started (plain ctest,
// a death test's child), not only under scripts/test.sh.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus\nleak:libfontconfig\n";
}

// Every test binary gets a QApplication so that widget, painter and message tests can run;
// without a display it must be offscreen, also during gtest_discover_tests at build time.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
