/*
 * Checks how DICOM date and time texts become locale texts, first in the formatting functions and
 * then on the viewer's screen. A table of FormatCase rows drives DicomDateTimeTest, one test per
 * row, while DateTimeFormatTest calls the functions that take a std::tm and the numeric date.
 * ShownTimesTest goes the whole way: it writes a one-slice study to disk, starts the viewer on it
 * and reads back the text of each place that shows a time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTableWidget>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/OverlayType.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "graphics/ImageTextOverlay.h"
#include "shell/DateTimeFormat.h"
#include "shell/MainFrm.h"
#include "shell/OpenMultiSeriesDialog.h"
#include "shell/StudyPanel.h"
#include "shell/tests/LoadingTestSupport.h"

#include <functional>
#include <string>

namespace
{
struct FormatCase
{
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique and hold only letters, digits or underscores.
    const char* name;
    const char* locale;
    bool time; ///< FormatDicomTime, else FormatDicomDate
    std::string text;
    // Written with a plain space before AM or PM, because the test replaces the narrow no-break
    // space before comparing.
    std::string expected;
};

class DicomDateTimeTest : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

TEST_P(DicomDateTimeTest, FollowsTheLocaleAndClampsTheFields)
{
    const FormatCase& c = GetParam();
    const QLocale locale(QString::fromLatin1(c.locale));
    // The locale is passed in, so the outcome does not depend on the language settings of the
    // machine that runs the test.
    const std::string result = c.time ? FormatDicomTime(c.text, locale) : FormatDicomDate(c.text, locale);
    // Some locale data separates the day period with a narrow no-break space.
    EXPECT_EQ(QString::fromStdString(result).replace(QChar(0x202F), QLatin1Char(' ')).toStdString(), c.expected);
}

// Fields outside their range are clamped one by one: month 13 becomes 12, day 00 becomes 01, and
// 235960.5 gives 23:59:59 with its fraction dropped. Clamping does not make every date real: in
// 20230230 both month 02 and day 30 are within range, yet there is no such day, so the text comes
// back unchanged. Texts of another shape, such as the five digits 12000, are also returned as they
// are.
INSTANTIATE_TEST_SUITE_P(
    Texts, DicomDateTimeTest,
    ::testing::Values(FormatCase{"GermanDate", "de_DE", false, "20230115", "15.01.23"},
                      FormatCase{"UsDate", "en_US", false, "20230115", "1/15/23"},
                      FormatCase{"MonthThirteenIsDecember", "de_DE", false, "20231315", "15.12.23"},
                      FormatCase{"DayZeroIsTheFirst", "de_DE", false, "20230400", "01.04.23"},
                      FormatCase{"NoCalendarDayKeepsTheText", "de_DE", false, "20230230", "20230230"},
                      FormatCase{"Before1900KeepsTheText", "de_DE", false, "18991231", "18991231"},
                      FormatCase{"EmptyDate", "de_DE", false, "", ""},
                      FormatCase{"NegativeKeepsTheText", "de_DE", false, "-20230115", "-20230115"},
                      FormatCase{"AfternoonOnATwelveHourClock", "en_US", true, "140509", "2:05:09 PM"},
                      FormatCase{"MorningOnATwelveHourClock", "en_US", true, "090000.25", "9:00:00 AM"},
                      FormatCase{"AfternoonOnATwentyFourHourClock", "de_DE", true, "140509", "14:05:09"},
                      FormatCase{"SixtySecondsAndFraction", "de_DE", true, "235960.5", "23:59:59"},
                      FormatCase{"HourAbove23", "de_DE", true, "250000", "23:00:00"},
                      FormatCase{"Midnight", "de_DE", true, "000000", "00:00:00"},
                      FormatCase{"MidnightOnATwelveHourClock", "en_US", true, "000000", "12:00:00 AM"},
                      FormatCase{"OneSecondPastMidnight", "de_DE", true, "000001.5", "00:00:01"},
                      FormatCase{"HoursAndMinutesOnly", "de_DE", true, "0930", "09:30:00"},
                      FormatCase{"MidnightInHoursAndMinutes", "de_DE", true, "0000", "00:00:00"},
                      FormatCase{"HoursOnly", "de_DE", true, "00", "00:00:00"},
                      FormatCase{"Noon", "de_DE", true, "120000", "12:00:00"},
                      FormatCase{"PaddedWithABlank", "de_DE", true, "083015 ", "08:30:15"},
                      FormatCase{"OlderLayoutWithColons", "de_DE", true, "08:30:15.25", "08:30:15"},
                      FormatCase{"FirstOfSeveralValues", "de_DE", true, "0805\\1210", "08:05:00"},
                      FormatCase{"OddDigitsKeepTheText", "de_DE", true, "12000", "12000"},
                      FormatCase{"FractionWithoutSecondsKeepsTheText", "de_DE", true, "1200.5", "1200.5"},
                      FormatCase{"NoNumberKeepsTheText", "de_DE", true, "noon", "noon"},
                      FormatCase{"NegativeTimeKeepsTheText", "de_DE", true, "-120000", "-120000"},
                      FormatCase{"EmptyTime", "de_DE", true, "", ""}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(DateTimeFormatTest, CalendarTimesAndTheNumericDate)
{
    const QLocale german("de_DE");
    std::tm day{};
    // std::tm counts years from 1900 and months from 0, so 123 and 0 mean January 2023.
    day.tm_year = 123;
    day.tm_mon = 0;
    day.tm_mday = 15;
    day.tm_hour = 14;
    // The hour is set as well, but a value that carries a date is shown as the date alone.
    EXPECT_EQ(FormatDateTime(day, german), "15.01.23");
    // The date fields stay zero, and day 0 is no calendar day; such a value is shown as a time.
    std::tm time{};
    time.tm_hour = 14;
    time.tm_min = 5;
    time.tm_sec = 9;
    EXPECT_EQ(FormatDateTime(time, german), "14:05:09");
    // Unlike the DICOM texts above, a std::tm field out of range is not clamped: minute 61 and,
    // below, day 32 give an empty text.
    time.tm_min = 61;
    EXPECT_EQ(FormatTime(time, german), "");
    day.tm_mday = 32;
    EXPECT_EQ(FormatDate(day, german), "");

    // The numeric form clamps each field but does not ask the calendar, so 30 February stays,
    // while month 13 and day 99 become 12 and 31. A text with only a year gives an empty result,
    // not the text itself.
    EXPECT_EQ(FormatDicomDateNumeric("19700230"), "1970/02/30");
    EXPECT_EQ(FormatDicomDateNumeric("19701399"), "1970/12/31");
    EXPECT_EQ(FormatDicomDateNumeric("1970"), "");
}

// Every place that shows a DICOM time, in the running viewer, for a study, series and acquisition
// at midnight: each shows the time (00:00:00, or 12:00:00 AM where the clock has twelve hours),
// not the date alone.
TEST(ShownTimesTest, MidnightShowsAsATimeEverywhere)
{
    // Declared before the viewer, so that it is destroyed after it: the viewer reads its images
    // from here.
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe = LoadingTest::StudyImage();
    // Midnight is the awkward value, since hour, minute and second are all zero, just as in a
    // std::tm whose time was never set. Study, series and acquisition all get it, because the
    // places below do not all show the same one of the three.
    recipe.studyTime = "000000";
    recipe.seriesDate = "20230115";
    recipe.seriesTime = "000000";
    recipe.acquisitionDate = "20230115";
    recipe.acquisitionTime = "000000";
    recipe.rows = recipe.columns = 16;
    ASSERT_EQ(KastorinTest::WriteSlices(recipe, 1, 1.0, folder.Path() + "midnight").size(), 1u);
    ShellTest::QuietViewerApp app;
    CMainFrame* main = LoadingTest::StartWith(app, folder.Path() + "midnight");
    ASSERT_NE(main, nullptr);

    // Searches all widgets of the application at each call and returns the first study tile, or
    // null if there is none. The cast in the last return gives both returns the same type, which
    // the lambda's deduced return type requires.
    const auto study = [] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* tile = dynamic_cast<StudyPanel*>(widget))
                return tile;
        return static_cast<StudyPanel*>(nullptr);
    };
    ASSERT_NE(study(), nullptr);
    // The dialog is filled directly and never shown; its table can be read without that.
    COpenMultiSeriesDialog seriesList(main);
    seriesList.SetAllSeries(app.GetDicomPackage()->GetAllSeries());
    const auto corner = [main] {
        CCellControl* window = main->GetViewerPanel()->GetCellPanels().front()->GetCellControl();
        window->grab(); // paints the corner texts
        const auto overlay =
            std::dynamic_pointer_cast<ImageTextOverlay>(window->GetCell()->GetOverlay(OverlayImageText));
        // Picks the text by its DICOM tag, (0008,0032), the acquisition time. If none was drawn,
        // the text returned below contains neither accepted time, so the check fails and prints
        // the reason.
        for (const ImageTextGraphic::DrawnText& drawn : overlay->GetGraphic()->GetDrawnTexts())
            if (drawn.group == 0x0008 && drawn.element == 0x0032)
                return drawn.text;
        return std::string("<no acquisition time drawn>");
    };

    struct Place
    {
        const char* name;
        // A function rather than a string, so that each text is read when the loop reaches its
        // place and not while the table is being built.
        std::function<std::string()> text;
    };
    const Place places[] = {
        {"study tile", [&] { return study()->GetFirstLine(); }},
        {"study tooltip", [&] { return study()->GetTooltipText(); }},
        {"Open Multi Series", [&] { return seriesList.GetSeriesList()->item(0, 1)->text().toStdString(); }},
        {"corner text", corner},
    };
    for (const Place& place : places)
    {
        const std::string text = place.text();
        // Either clock is accepted, because no locale is passed to the viewer here. The tooltip
        // and the other texts may hold more than the time, so the time is searched for within
        // them.
        EXPECT_TRUE(text.find("00:00:00") != std::string::npos || text.find("12:00:00") != std::string::npos)
            << place.name << ": \"" << text << "\"";
    }
}
