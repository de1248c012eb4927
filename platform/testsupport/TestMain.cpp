#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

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
