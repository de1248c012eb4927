/*
 * Checks the dialog that lists series and returns the ones picked, from the texts in its table to
 * the grid size for a number of series. MakeSeries turns short recipes into real series records,
 * and the tests hand these to SetAllSeries and read the table back through Text. Selection is
 * tested with real mouse clicks on a shown dialog, closed by its OK or Cancel button. The grid
 * calculation is static and needs no dialog.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"
#include "shell/DateTimeFormat.h"
#include "shell/OpenMultiSeriesDialog.h"
#include "shell/tests/ShellTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

using SeriesPtr = COpenMultiSeriesDialog::SeriesPtr;

struct SeriesRecipe
{
    int number;
    const char* date;
    const char* time;
    const char* description;
    const char* patient;
};

// One series per recipe, each of one image, in a package of one patient and study.
std::vector<SeriesPtr> MakeSeries(const std::vector<SeriesRecipe>& recipes)
{
    auto package = std::make_shared<QevDatapackage::QevDicomPackage>();
    std::vector<SeriesPtr> series;
    int index = 0;
    for (const SeriesRecipe& made : recipes)
    {
        KastorinTest::ImageRecipe recipe;
        // Counting up gives every recipe a UID of its own, ending in .1, .2 and so on, so
        // FindSeries returns the series just added even when two recipes are otherwise alike.
        recipe.seriesUID = "1.2.826.0.1.3680043.10.7.9." + std::to_string(++index);
        recipe.seriesNumber = made.number;
        recipe.seriesDate = made.date;
        recipe.seriesTime = made.time;
        recipe.seriesDescription = made.description;
        recipe.patientName = made.patient;
        package->AddImages({KastorinTest::MakeImage(recipe)}, nullptr);
        series.push_back(package->FindSeries(recipe.seriesUID));
    }
    return series;
}

QString Text(const QTableWidget* list, int row, int column)
{
    const QTableWidgetItem* item = list->item(row, column);
    // A cell without an item reads as an empty text, so a missing cell fails the comparison
    // instead of crashing the test.
    return item ? item->text() : QString();
}

void CtrlClickRow(QTableWidget* list, int row)
{
    // The rectangle is in the viewport's coordinates, which is why the click goes to the viewport
    // and not to the table. The callers show the dialog first, so that the rows have a place to be
    // clicked.
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
}

TEST(OpenMultiSeriesDialog, RowsShowNumberDateTimeDescriptionAndPatient)
{
    ShellTest::TestApp app;
    std::vector<SeriesPtr> series =
        MakeSeries({{3, "20230115", "140509", "Axial \xC3\xBC", "Doe^Jane"}, {7, "", "101500", "No date", "Roe^Rick"}});
    series.push_back(std::make_shared<QevDatapackage::QevDicomSeries>()); // no images yet

    COpenMultiSeriesDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Open multiple series");
    dialog.SetAllSeries(series);
    const QTableWidget* list = dialog.GetSeriesList();
    ASSERT_EQ(list->rowCount(), 3);
    const QStringList headers = {"Series Number", "Series DateTime", "Series Description", "Patient Name"};
    const int widths[] = {90, 130, 170, 140};
    for (int column = 0; column < 4; ++column)
    {
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), headers[column]);
        EXPECT_EQ(list->columnWidth(column), widths[column]);
    }
    EXPECT_EQ(Text(list, 0, 0), "3");
    EXPECT_EQ(Text(list, 0, 1).toStdString(), FormatDicomDate("20230115") + " " + FormatDicomTime("140509"));
    EXPECT_EQ(Text(list, 0, 2), QString::fromUtf8("Axial \xC3\xBC"));
    EXPECT_EQ(Text(list, 0, 3), "Doe^Jane");
    // Date and time are joined by a blank even when the date is empty, so the text starts with
    // that blank.
    EXPECT_EQ(Text(list, 1, 1).toStdString(), " " + FormatDicomTime("101500")) << "no date: the time after a blank";
    EXPECT_EQ(Text(list, 2, 0), "-1") << "a series without images";
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());

    // The list is filled again after the switch, and the same rows now carry the mask in the
    // patient column. The third series has no image and so no name to check.
    app.SetHidePatientData(true);
    dialog.SetAllSeries(series);
    EXPECT_EQ(Text(list, 0, 3), "***");
    EXPECT_EQ(Text(list, 1, 3), "***");
}

TEST(OpenMultiSeriesDialog, OkReturnsTheCtrlClickedRowsInRowOrderCancelNone)
{
    const std::vector<SeriesPtr> series = MakeSeries({{1, "", "", "a", "p"},
                                                      {2, "", "", "b", "p"},
                                                      {3, "", "", "c", "p"},
                                                      {4, "", "", "d", "p"},
                                                      {5, "", "", "e", "p"}});
    COpenMultiSeriesDialog dialog;
    dialog.SetAllSeries(series);
    dialog.show();
    // The rows are clicked in the order 3, 0, 2, but the selection is expected as 0, 2, 3: the
    // result follows the rows and not the clicks.
    for (int row : {3, 0, 2})
        CtrlClickRow(dialog.GetSeriesList(), row);
    // The buttons carry their command ID, written as a decimal number, as object name, and that is
    // how they are found here.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QString::number(COpenMultiSeriesDialog::IDOK)), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSelectedSeries(), (std::vector<SeriesPtr>{series[0], series[2], series[3]}));

    COpenMultiSeriesDialog cancelled;
    cancelled.SetAllSeries(series);
    cancelled.show();
    CtrlClickRow(cancelled.GetSeriesList(), 1);
    QTest::mouseClick(cancelled.findChild<QPushButton*>(QString::number(COpenMultiSeriesDialog::IDCANCEL)),
                      Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_TRUE(cancelled.GetSelectedSeries().empty());
}

TEST(OpenMultiSeriesDialog, GridHasCeilSqrtColumnsAndRefusesMoreThanTwenty)
{
    // Columns are the square root of the count rounded up, and rows are the count divided by the
    // columns, rounded up. For 5 the root is about 2.24, giving 3 columns and 2 rows; for 17 it is
    // about 4.12, giving 5 columns and 4 rows. 20 fills that 4 by 5 grid and is the last count
    // accepted, while 21 and 0 are refused.
    const struct
    {
        int count;
        bool ok;
        int rows;
        int columns;
    } cases[] = {{1, true, 1, 1},  {2, true, 1, 2},  {3, true, 2, 2},   {4, true, 2, 2},
                 {5, true, 2, 3},  {7, true, 3, 3},  {10, true, 3, 4},  {16, true, 4, 4},
                 {17, true, 4, 5}, {20, true, 4, 5}, {21, false, 0, 0}, {0, false, 0, 0}};
    for (const auto& c : cases)
    {
        int rows = 0;
        int columns = 0;
        EXPECT_EQ(COpenMultiSeriesDialog::GetGrid(c.count, rows, columns), c.ok) << c.count;
        // For a refused count only the return value is checked; the zeros in the table are
        // fillers, not expected results.
        if (!c.ok)
            continue;
        EXPECT_EQ(rows, c.rows) << c.count;
        EXPECT_EQ(columns, c.columns) << c.count;
    }
}

} // namespace
