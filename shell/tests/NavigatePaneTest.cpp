#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include "cells/CCellControl.h"
#include "cells/CCellDropTarget.h"
#include "cells/CellPanel.h"
#include "cells/QevScrollBar.h"
#include "cells/ViewerPanel.h"
#include "cells/testsupport/PaintCounter.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "platform/SeriesDragRecord.h"
#include "shell/MainFrm.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/PatientPanel.h"
#include "shell/SeriesPanel.h"
#include "shell/StudyPanel.h"
#include "shell/TileFonts.h"
#include "shell/tests/LoadingTestSupport.h"

#include <memory>
#include <string>
#include <vector>

using namespace LoadingTest;
using Package = QevDatapackage::QevDicomPackage;

namespace
{
ImageRecipe Recipe(const std::string& patient, const std::string& study, const std::string& series)
{
    ImageRecipe recipe = StudyImage();
    recipe.patientID = patient;
    recipe.studyUID = "1.2.826.0.1.3680043.10.7." + study;
    recipe.seriesUID = recipe.studyUID + "." + series;
    recipe.seriesDescription = "Series " + series;
    return recipe;
}

SeriesPtr Add(Package& package, const ImageRecipe& recipe)
{
    package.AddImages({MakeImage(recipe)}, nullptr);
    return package.GetSeries(recipe.seriesUID, recipe.studyUID, recipe.patientID);
}

// Tops of every tile, top down, in stacking order (every row in view); -1 for a row without tile.
std::vector<int> Tops(NavigateContentPanel& content)
{
    const auto top = [](const QWidget* tile) { return tile ? tile->geometry().top() : -1; };
    std::vector<int> tops;
    for (const auto& block : content.GetBlocks())
    {
        tops.push_back(top(content.FindPatientPanel(block->patient.lock().get())));
        for (const auto& study : block->studies)
        {
            tops.push_back(top(content.FindStudyPanel(study->study.lock().get())));
            for (const auto* series : study->series)
                tops.push_back(top(content.FindSeriesPanel(series->series.lock().get())));
        }
    }
    return tops;
}

void Mouse(QWidget* widget, QEvent::Type type, QPoint point)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget->mapToGlobal(point), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}
} // namespace

TEST(NavigateContentTest, InsertionsMoveOnlyTheTilesBelowAndOrphansAreDropped)
{
    Package package;
    NavigateContentPanel content;
    content.resize(140, 2000);
    const SeriesPtr a = Add(package, Recipe("P1", "1", "1"));
    content.InsertPatient(package.GetPatient("P1"), 0);
    EXPECT_EQ(Tops(content), (std::vector<int>{0, 51, 102}));
    EXPECT_EQ(content.FindPatientPanel(package.GetPatient("P1").get())->width(), 140);

    // A patient inserted in front pushes the first block down by its height, 51 + 51 + 119.
    const SeriesPtr x = Add(package, Recipe("P2", "2", "1"));
    content.InsertPatient(package.GetPatient("P2"), 0);
    EXPECT_EQ(Tops(content), (std::vector<int>{0, 51, 102, 221, 272, 323}));
    EXPECT_EQ(content.GetBlocks()[1]->patient.lock(), package.GetPatient("P1"));

    // A series inserted first in P1's study moves only what lies below it by 119.
    const SeriesPtr b = Add(package, Recipe("P1", "1", "0"));
    content.InsertSeries(b, 0);
    EXPECT_EQ(Tops(content), (std::vector<int>{0, 51, 102, 221, 272, 323, 442}));
    EXPECT_EQ(content.GetBlocks()[1]->studies[0]->series[0]->series.lock(), b);
    // An index past the end appends.
    const SeriesPtr c = Add(package, Recipe("P1", "1", "2"));
    content.InsertSeries(c, 99);
    EXPECT_EQ(content.GetBlocks()[1]->studies[0]->series.back()->series.lock(), c);
    EXPECT_EQ(content.GetContentHeight(), 221 + 51 + 51 + 3 * 119);

    // Records whose parent has no tile, and records that have one already, change nothing.
    Add(package, Recipe("P3", "3", "1"));
    const auto orphanStudy = package.GetPatient("P3")->GetStudies().front();
    content.InsertStudy(orphanStudy, 0);
    content.InsertSeries(orphanStudy->GetSeriesList().front(), 0);
    content.InsertPatient(package.GetPatient("P1"), 0);
    content.InsertSeries(a, 0);
    EXPECT_EQ(Tops(content).size(), 8u);
    EXPECT_EQ(content.FindSeriesPanel(x.get())->geometry().top(), 102);
}

TEST(NavigateContentTest, AStudyTileRepaintsWhenItsStudyGainsASeries)
{
    Package package;
    NavigateContentPanel content;
    content.resize(140, 2000);
    Add(package, Recipe("P1", "1", "1"));
    content.InsertPatient(package.GetPatient("P1"), 0);
    content.show();
    QCoreApplication::processEvents();
    StudyPanel* study = content.FindStudyPanel(package.GetPatient("P1")->GetStudies().front().get());
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->GetSecondLine(), "1 Series");
    KastorinTest::PaintCounter counter;
    study->installEventFilter(&counter);

    content.InsertSeries(Add(package, Recipe("P1", "1", "2")), 99);
    QCoreApplication::processEvents();
    EXPECT_EQ(study->GetSecondLine(), "2 Series");
    EXPECT_GT(counter.paints, 0);
}

TEST(NavigatePanelTest, ScrollRangeWheelAndSelectionScrolling)
{
    Package package;
    NavigatePanel pane;
    pane.resize(152, 300);
    pane.show();
    NavigateContentPanel* content = pane.GetContent();
    EXPECT_EQ(content->width(), 140);
    pane.UpdateLayout();
    EXPECT_EQ(pane.GetScrollBar()->GetMaximum(), 0.0); // short content: nothing to scroll
    EXPECT_EQ(content->height(), 300);

    std::vector<SeriesPtr> series;
    for (int i = 0; i < 10; ++i)
        series.push_back(Add(package, Recipe("P1", "1", std::to_string(10 + i))));
    content->InsertPatient(package.GetPatient("P1"), 0);
    pane.UpdateLayout();
    EXPECT_EQ(content->height(), 51 + 51 + 10 * 119);
    EXPECT_EQ(pane.GetScrollBar()->GetMaximum(), 1292.0 - 300.0);

    EXPECT_TRUE(pane.OnMouseWheel(-120)); // one notch towards the user scrolls down 120 px
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 120.0);
    EXPECT_EQ(content->y(), -120);
    EXPECT_TRUE(pane.OnMouseWheel(240));
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 0.0);
    EXPECT_FALSE(pane.OnMouseWheel(120));
    EXPECT_TRUE(pane.OnMouseWheel(-12000));
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 992.0);

    // Marks of a row: (selected, secondary); a row in view shows them on its tile.
    const auto marks = [content](const SeriesPtr& one) {
        const auto* entry = content->FindSeriesEntry(one.get());
        const SeriesPanel* tile = content->FindSeriesPanel(one.get());
        if (entry && tile)
        {
            EXPECT_EQ(tile->IsSelected(), entry->selected);
            EXPECT_EQ(tile->IsSecondary(), entry->secondary);
        }
        return entry ? std::make_pair(entry->selected, entry->secondary) : std::make_pair(false, false);
    };
    using Marks = std::pair<bool, bool>;
    // The first tile lies above the view: it comes to the top.
    pane.SelectSeries({series[0]});
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 102.0);
    EXPECT_EQ(content->y(), -102);
    ASSERT_NE(content->FindSeriesPanel(series[0].get()), nullptr);
    EXPECT_EQ(marks(series[0]), Marks(true, false));
    // The last one lies below it: it comes to the bottom.
    pane.SelectSeries({series[9], series[3]});
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 1292.0 - 300.0);
    EXPECT_EQ(marks(series[0]), Marks(false, false));
    ASSERT_NE(content->FindSeriesPanel(series[9].get()), nullptr);
    EXPECT_EQ(marks(series[9]), Marks(true, false));
    EXPECT_EQ(marks(series[3]), Marks(true, true));
    // A visible tile does not scroll; an empty list changes nothing.
    pane.SelectSeries({series[8]});
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 992.0);
    pane.SelectSeries({});
    EXPECT_EQ(marks(series[8]), Marks(true, false));

    // A press makes a tile the only selected one; secondary marks stay.
    pane.SelectSeries({series[8], series[7]});
    content->OnSeriesSelected(series[5].get());
    EXPECT_EQ(marks(series[5]), Marks(true, false));
    EXPECT_EQ(marks(series[8]), Marks(false, false));
    EXPECT_EQ(marks(series[7]), Marks(false, true));
    // Scrolled back to the top, the tiles there show the marks of their rows.
    EXPECT_TRUE(pane.OnMouseWheel(12000));
    ASSERT_NE(content->FindSeriesPanel(series[0].get()), nullptr);
    EXPECT_EQ(marks(series[0]), Marks(false, false));

    pane.Clear();
    EXPECT_TRUE(content->GetBlocks().empty());
    EXPECT_EQ(content->FindSeriesPanel(series[5].get()), nullptr);
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 0.0);
    EXPECT_EQ(pane.GetScrollBar()->GetMaximum(), 0.0);
    EXPECT_EQ(content->y(), 0);
}

// A burst of wheel events, as a touchpad sends hundreds, is one scroll and one paint on the event
// loop's next turn, and ends where the events one by one would have: each clamps in turn.
TEST(NavigatePanelTest, AWheelBurstIsOneScrollAndOnePaintWhereTheEventsLead)
{
    Package package;
    NavigatePanel pane;
    pane.resize(152, 300);
    for (int i = 0; i < 10; ++i)
        Add(package, Recipe("P1", "1", std::to_string(10 + i)));
    NavigateContentPanel* content = pane.GetContent();
    content->InsertPatient(package.GetPatient("P1"), 0);
    pane.UpdateLayout();
    pane.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(pane.GetScrollBar()->GetMaximum(), 992.0);
    KastorinTest::PaintCounter paints;
    pane.GetScrollBar()->installEventFilter(&paints);
    KastorinTest::EventCounter moves(QEvent::Move);
    content->installEventFilter(&moves);
    // The scroll comes on the next turn, the paint it asks for on the one after.
    const auto settle = [] {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    };
    const auto wheel = [&pane](int delta) {
        const QPointF at(70, 150);
        QWheelEvent event(at, pane.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&pane, &event);
        return event.isAccepted();
    };

    // Down past the end (the last three change nothing and are left to the window), then back up
    // two notches: 752, where the deltas' sum would end at 992.
    int accepted = 0;
    for (int i = 0; i < 12; ++i)
        accepted += wheel(-120);
    accepted += wheel(120) + wheel(120);
    EXPECT_EQ(accepted, 11);
    EXPECT_EQ(content->y(), 0) << "scrolled before the event loop's turn";
    EXPECT_EQ(paints.paints, 0);
    settle();
    EXPECT_EQ(pane.GetScrollBar()->GetPosition(), 752.0);
    EXPECT_EQ(content->y(), -752);
    EXPECT_EQ(moves.count, 1);
    EXPECT_EQ(paints.paints, 1);
    // The tiles follow: a row in view now has one.
    EXPECT_NE(content->FindSeriesPanel(package.GetPatient("P1")->GetStudies().front()->GetSeriesList()[6].get()),
              nullptr);

    // Small touchpad steps of the next turn, up past the top.
    for (int i = 0; i < 100; ++i)
        wheel(12);
    settle();
    EXPECT_EQ(content->y(), 0);
    EXPECT_EQ(moves.count, 2);
    EXPECT_EQ(paints.paints, 2);
    EXPECT_FALSE(wheel(120)) << "at the top, a turn up is left to the window";
}

// Rows inserted above a scrolled view move the rows in it: their tiles follow within the same
// call, so a look-up or a paint between two insertions never sees a tile at an old place.
TEST(NavigatePanelTest, TilesFollowRowsInsertedAboveAScrolledViewAtOnce)
{
    Package package;
    NavigatePanel pane;
    pane.resize(152, 300);
    pane.show();
    NavigateContentPanel* content = pane.GetContent();
    std::vector<SeriesPtr> series;
    for (int i = 0; i < 10; ++i)
        series.push_back(Add(package, Recipe("P1", "1", std::to_string(50 + i))));
    content->InsertPatient(package.GetPatient("P1"), 0);
    pane.UpdateLayout();
    EXPECT_TRUE(pane.OnMouseWheel(-600));

    for (int i = 0; i < 3; ++i)
    {
        const SeriesPtr added = Add(package, Recipe("P1", "1", std::to_string(10 + i)));
        content->InsertSeries(added, 0);
        pane.UpdateLayout();
        series.insert(series.begin(), added);
        // Each row in view has its tile at its place, every other row none.
        for (const SeriesPtr& one : series)
        {
            const QRect rect = content->GetSeriesRect(one.get());
            const bool inView = rect.bottom() >= 600 && rect.top() < 900;
            const SeriesPanel* tile = content->FindSeriesPanel(one.get());
            ASSERT_EQ(tile != nullptr, inView) << one->GetSeriesInstanceUID();
            if (tile)
            {
                EXPECT_EQ(tile->geometry(), rect);
            }
        }
    }
}

TEST(TileTest, PatientAndStudyLinesTooltipsAndHiddenPatientData)
{
    ShellTest::TestApp app; // holds the hide-patient-data flag
    Package package;
    ImageRecipe recipe = Recipe("P1", "1", "1");
    recipe.birthDate = "19700230"; // no calendar day: shown as written, the tooltip keeps day 30
    Add(package, recipe);
    const auto patient = package.GetPatient("P1");
    PatientPanel patientTile;
    patientTile.SetPatient(patient);
    StudyPanel studyTile;
    studyTile.SetStudy(patient->GetStudies().front());

    EXPECT_EQ(patientTile.GetFirstLine(), "Doe^Jane");
    EXPECT_EQ(patientTile.GetSecondLine(), "19700230");
    EXPECT_EQ(patientTile.GetTooltipText(), "Doe^Jane\n1970/02/30");
    const std::string studyLine = studyTile.GetFirstLine();
    EXPECT_EQ(studyLine.rfind(QLocale::system().toString(QDate(2023, 1, 15), QLocale::ShortFormat).toStdString(), 0), 0u);
    EXPECT_EQ(studyTile.GetSecondLine(), "1 Series");

    app.SetHidePatientData(true);
    EXPECT_EQ(patientTile.GetFirstLine(), "***");
    EXPECT_EQ(patientTile.GetSecondLine(), "***");
    EXPECT_EQ(patientTile.GetTooltipText(), "");
    EXPECT_EQ(studyTile.GetFirstLine(), studyLine);
    app.SetHidePatientData(false);

    ImageRecipe plain = Recipe("P2", "2", "1");
    plain.birthDate = "19851231";
    Add(package, plain);
    PatientPanel other;
    other.SetPatient(package.GetPatient("P2"));
    EXPECT_EQ(other.GetSecondLine(), QLocale::system().toString(QDate(1985, 12, 31), QLocale::ShortFormat).toStdString());

    // A record that has gone leaves an empty tile.
    PatientPanel orphan;
    {
        Package gone;
        Add(gone, recipe);
        orphan.SetPatient(gone.GetPatient("P1"));
    }
    EXPECT_EQ(orphan.GetTooltipText(), "");
    EXPECT_EQ(orphan.GetFirstLine(), "");
}

// A study tile as wide as the pane makes it shows its date and time whole, in the tile's font
// narrowed as far as needed; only a line no narrowing fits is cut.
TEST(TileTest, AStudyTileShowsItsDateAndTimeWhole)
{
    Package package;
    ImageRecipe recipe = Recipe("P1", "1", "1");
    recipe.studyDate = "20040119";
    recipe.studyTime = "072341";
    Add(package, recipe);
    StudyPanel tile;
    tile.resize(140, StudyPanel::kHeight);
    tile.SetStudy(package.GetPatient("P1")->GetStudies().front());
    const std::string line = tile.GetFirstLine();
    ASSERT_NE(line.find("2004"), std::string::npos);
    EXPECT_EQ(tile.GetShownLine(line).toStdString(), line);
    EXPECT_LE(QFontMetrics(tile.GetLineFont(line)).horizontalAdvance(QString::fromStdString(line)), 140 - 13);

    const std::string wide(40, 'W');
    EXPECT_TRUE(tile.GetShownLine(wide).endsWith(QChar(0x2026)));
}

TEST(TileTest, SeriesCountThumbnailAndDragRecord)
{
    Package package;
    const ImageRecipe recipe = Recipe("P1", "1", "1");
    // 200 files pre-read, 10 of them loaded.
    std::vector<HeaderPtr> headers;
    SeriesPtr series;
    for (int i = 1; i <= 200; ++i)
    {
        ImageRecipe file = recipe;
        file.instanceNumber = i;
        file.position->z = i;
        file.sopInstanceUID = recipe.seriesUID + ".100." + std::to_string(i);
        headers.push_back(MakeHeader(file, "f" + std::to_string(i)));
        if (i == 1)
            series = Add(package, file);
        else if (i <= 10)
            series->AddImage(MakeImage(file));
    }
    series->AddPreInfos(headers);
    ASSERT_EQ(series->GetImageCount(), 10);

    SeriesPanel fresh;
    const auto& black = fresh.GetThumbnail();
    ASSERT_EQ(black.size(), 95u * 95u * 4u);
    for (size_t i = 0; i < black.size(); ++i)
        ASSERT_EQ(black[i], i % 4 == 3 ? 255 : 0) << i;

    SeriesPanel tile;
    tile.SetSeries(series);
    EXPECT_EQ(tile.GetImageCountShown(), 200); // 200 headers, 10 images
    EXPECT_EQ(tile.GetTooltipText(), "Series 1");
    int lit = 0;
    for (size_t i = 0; i < tile.GetThumbnail().size(); i += 4)
        lit += tile.GetThumbnail()[i] != 0;
    EXPECT_GT(lit, 100); // the middle image's ramp, not the black square

    std::unique_ptr<QMimeData> data(tile.CreateDragData());
    ASSERT_NE(data, nullptr);
    SeriesDragRecord record(data->data(SeriesDragRecord::kMimeType));
    std::string patient, study, seriesUID;
    ASSERT_TRUE(record.ReadField(patient));
    ASSERT_TRUE(record.ReadField(study));
    ASSERT_TRUE(record.ReadField(seriesUID));
    EXPECT_EQ(patient, "P1");
    EXPECT_EQ(study, recipe.studyUID);
    EXPECT_EQ(seriesUID, recipe.seriesUID);
    EXPECT_EQ(data->data(SeriesDragRecord::kMimeType).size(), 12 + 2 + static_cast<int>(recipe.studyUID.size() + recipe.seriesUID.size()));
}

namespace
{
// A tile that records what a press, move and release start instead of starting it.
class ProbeTile : public SeriesPanel
{
public:
    int drags = 0;
    int clicks = 0;

protected:
    void StartDrag() override { ++drags; }
    void PostClick() override { ++clicks; }
};

struct GestureCase
{
    const char* name;
    bool move;
    QPoint moveBy;
    QPoint releaseBy;
    int clicks;
    int drags;
};

class GestureTest : public ::testing::TestWithParam<GestureCase>
{
};
TEST(SeriesTile, ImageCountsAreNeverCutAndOnlyTooLongTextIs)
{
    const QFontMetrics metrics(TileFonts::Regular(10));
    // The toolkit's elider cuts about one count in ten of these in a box of their own width.
    int cut = 0;
    for (int count = 1; count <= 20000; ++count)
    {
        const QString text = QString::number(count);
        cut += TileFonts::FitText(metrics, text, metrics.horizontalAdvance(text)) != text;
    }
    EXPECT_EQ(cut, 0);
    const QString description = QStringLiteral("A series description far too long for any tile");
    const QString shown = TileFonts::FitText(metrics, description, 128);
    EXPECT_NE(shown, description);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), 128);
}

TEST(SeriesTile, ACutTitleKeepsTheGlyphsBelowItsLine)
{
    // Lit text pixels under the description's line (box top 5, one line high), on a tile whose
    // series has no pixels, so that its face stays black there.
    const auto litBelowTheLine = [](const std::string& description) {
        Package package;
        ImageRecipe recipe = Recipe("P1", "1", "1");
        recipe.seriesDescription = description;
        recipe.withPixelData = false;
        SeriesPanel tile;
        tile.resize(140, SeriesPanel::kHeight);
        tile.SetSeries(Add(package, recipe));
        const QImage picture = tile.grab().toImage();
        const int lineBottom = 5 + QFontMetrics(TileFonts::Regular(10)).height();
        int lit = 0;
        for (int y = lineBottom; y < lineBottom + 4; ++y)
            for (int x = 12; x < picture.width(); ++x)
                lit += picture.pixelColor(x, y).lightness() > 50;
        return lit;
    };
    // Too long for the tile: cut with an ellipsis, and still with its underscores.
    EXPECT_GT(litBelowTheLine("IBSI_1_STS_002_CT_image"), 0);
    EXPECT_EQ(litBelowTheLine("IBSI 1 STS 002 CT image"), 0);
}

// A title about as wide as the tile is drawn clear of the two-pixel frame a selected tile gets,
// so selecting the tile never hides its first or last letter ("IBSI_..." read "BSI_...").
TEST(SeriesTile, ATitleAsWideAsTheTileKeepsClearOfTheSelectionFrame)
{
    constexpr int kTileWidth = 140;
    constexpr int kIndent = 12; // the tile's face starts there
    const QFontMetrics metrics(TileFonts::Regular(10));
    const int face = kTileWidth - kIndent;
    for (const int spare : {0, 1, 2, 3, 4, 5})
    {
        // Letters 'I' and 'l' are the narrowest: the title ends within a pixel or two of the width.
        QString title = QStringLiteral("I");
        while (metrics.horizontalAdvance(title + QLatin1Char('l')) <= face - spare)
            title += QLatin1Char('l');
        SCOPED_TRACE(title.size());
        Package package;
        ImageRecipe recipe = Recipe("P1", "1", "1");
        recipe.seriesDescription = title.toStdString();
        recipe.withPixelData = false;
        SeriesPanel tile;
        tile.resize(kTileWidth, SeriesPanel::kHeight);
        tile.SetSeries(Add(package, recipe));
        const QImage picture = tile.grab().toImage();
        const int lineBottom = 5 + metrics.height();
        int lit = 0;
        int litUnderTheFrame = 0;
        for (int y = 5; y < lineBottom; ++y)
        {
            for (int x = kIndent; x < kTileWidth; ++x)
            {
                const bool isLit = picture.pixelColor(x, y).lightness() > 50;
                lit += isLit;
                if (x < kIndent + 2 || x >= kTileWidth - 2)
                    litUnderTheFrame += isLit;
            }
        }
        EXPECT_GT(lit, 0) << "no title drawn";
        EXPECT_EQ(litUnderTheFrame, 0) << "a selected tile would hide these pixels of its title";
    }
}

} // namespace

TEST_P(GestureTest, ClickWithinOnePixelDragFromThreeInBothDirections)
{
    const GestureCase& c = GetParam();
    Package package;
    ProbeTile tile;
    tile.resize(140, 119);
    tile.SetSeries(Add(package, Recipe("P1", "1", "1")));
    const QPoint press(50, 50);
    Mouse(&tile, QEvent::MouseButtonPress, press);
    EXPECT_TRUE(tile.IsSelected());
    if (c.move)
        Mouse(&tile, QEvent::MouseMove, press + c.moveBy);
    Mouse(&tile, QEvent::MouseButtonRelease, press + c.releaseBy);
    EXPECT_EQ(tile.clicks, c.clicks);
    EXPECT_EQ(tile.drags, c.drags);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, GestureTest,
    ::testing::Values(GestureCase{"SamePoint", false, {}, {0, 0}, 1, 0},
                      GestureCase{"OnePixelIsAClick", true, {1, 1}, {1, -1}, 1, 0},
                      GestureCase{"TwoPixelsIsNeither", true, {2, 0}, {2, 0}, 0, 0},
                      GestureCase{"FiveByTwoDoesNotDrag", true, {5, 2}, {5, 2}, 0, 0},
                      GestureCase{"ThreeByThreeDrags", true, {3, 3}, {0, 0}, 0, 1},
                      GestureCase{"UpAndLeftDrags", true, {-4, -3}, {-4, -3}, 0, 1}),
    [](const ::testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.name); });

TEST(NavigationInFrameTest, ClickOrDropOfATileShowsItsSeriesAndHidingDataRenewsTooltips)
{
    LoadingApp app;
    ASSERT_TRUE(app.Start());
    CMainFrame* main = app.Main();
    app.BeginOpen();
    const ImageRecipe first = Recipe("P1", "1", "1");
    const ImageRecipe second = Recipe("P1", "1", "2");
    SendScanning(main, MakeImage(first), {});
    SendScanning(main, MakeImage(second), {});
    SendScanned(main);
    const auto package = app.GetDicomPackage();
    const SeriesPtr a = package->FindSeries(first.seriesUID);
    const SeriesPtr b = package->FindSeries(second.seriesUID);
    ASSERT_EQ(ActiveSeries(main), a);
    NavigateContentPanel* content = main->GetNavigatePanel()->GetContent();
    SeriesPanel* tileA = content->FindSeriesPanel(a.get());
    SeriesPanel* tileB = content->FindSeriesPanel(b.get());
    ASSERT_NE(tileB, nullptr);

    // Dropped on the cell, the tile's record opens its series there.
    CCellControl* control = main->GetViewerPanel()->GetCellPanels().front()->GetCellControl();
    std::unique_ptr<QMimeData> data(tileB->CreateDragData());
    EXPECT_TRUE(CCellDropTarget(control).OnDrop(data.get()));
    EXPECT_EQ(ActiveSeries(main), b);

    // A click posts the series to the frame, which opens it in the active cell.
    Mouse(tileA, QEvent::MouseButtonPress, QPoint(40, 40));
    EXPECT_TRUE(tileA->IsSelected());
    EXPECT_FALSE(tileB->IsSelected());
    Mouse(tileA, QEvent::MouseButtonRelease, QPoint(40, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(ActiveSeries(main), a);
    EXPECT_EQ(main->GetStatusText(), "Ready");

    const PatientPanel* patient = content->FindPatientPanel(package->GetPatient("P1").get());
    ASSERT_NE(patient, nullptr);
    EXPECT_EQ(patient->toolTip().toStdString(), patient->GetTooltipText());
    EXPECT_FALSE(patient->toolTip().isEmpty());
    app.SetHidePatientData(true);
    EXPECT_TRUE(patient->toolTip().isEmpty());
    app.SetHidePatientData(false);
    EXPECT_FALSE(patient->toolTip().isEmpty());
}
