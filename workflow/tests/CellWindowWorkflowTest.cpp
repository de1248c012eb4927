// The 2D workflow behind real cell windows: wheel, mouse buttons and what the window then shows.
#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cells/CCellControl.h"
#include "cells/ICellFrame.h"
#include "cells/TDCell.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/SceneBase.h"
#include "workflow/WorkFlow2DControl.h"

namespace
{

using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

// One file that fails to load, or loads without an image, makes the whole result null, so a test
// gets either the full series or a pointer its ASSERT_TRUE stops on.
SeriesPtr LoadSeries(const std::string& folder, const std::vector<std::string>& names)
{
    auto series = std::make_shared<QevDatapackage::QevDicomSeries>();
    for (const std::string& name : names)
    {
        auto header = std::make_shared<QevDatapackage::QevDicomPreINFO>(std::string(KASTORIN_TESTDATA) + "/" +
                                                                        folder + "/" + name);
        std::shared_ptr<QevDatapackage::QevDicomImage> image;
        QevDatapackage::DicomFileGroups groups;
        if (!QevDatapackage::LoadFile(header, image, groups) || !image)
            return nullptr;
        series->AddImage(image);
    }
    series->SetLoadCompleted(true);
    return series;
}

SeriesPtr PhantomCT()
{
    std::vector<std::string> names;
    for (int k = 1; k <= 28; ++k)
        names.push_back("I" + std::to_string(10 * k));
    return LoadSeries("ct-series", names);
}

SeriesPtr StudySeries(const std::string& kind)
{
    // The prefix keeps the number six digits wide: 9 gives 000009.dcm and 10 gives 000010.dcm.
    std::vector<std::string> names;
    for (int k = 0; k < 12; ++k)
        names.push_back((k < 10 ? "00000" : "0000") + std::to_string(k) + ".dcm");
    return LoadSeries("pet-ct/ibsi_sts_002/" + kind, names);
}

// A frame window with cell windows in a grid, driven by a 2D workflow control.
class Frame : public QWidget, public ICellFrame
{
public:
    // Cells are bound by a running index, row by row: in a 2 by 2 grid of 256 pixels, index 3
    // lands at (256, 256). BuildObservers follows the loop, so all the cells exist when it runs.
    Frame(int rows, int columns, int cellSize) : control(std::make_shared<WorkFlow2DControl>())
    {
        control->Init();
        resize(columns * cellSize, rows * cellSize);
        for (int i = 0; i < rows * columns; ++i)
        {
            // The Qt parent owns the window and deletes it with the frame; the windows vector only
            // borrows the pointer.
            auto* window = new CCellControl(this);
            window->setGeometry((i % columns) * cellSize, (i / columns) * cellSize, cellSize, cellSize);
            window->BindCell(control->GetOrCreateCell(i));
            windows.push_back(window);
        }
        control->BuildObservers();
        show();
        QCoreApplication::processEvents();
    }
    // The QWidget base deletes the child windows after the members, control included, are gone.
    // Unbinding here parts windows and cells while both still exist, and the wait lets the render
    // thread finish before the teardown goes on.
    ~Frame() override
    {
        for (CCellControl* window : windows)
            window->UnbindCell();
        VornDicomScene::SceneBase::WaitForRenderThread();
    }

    void SetActiveCellControl(CCellControl* window) override
    {
        for (CCellControl* w : windows)
            w->SetActive(w == window);
        control->ActiveCell = window ? window->GetCell() : nullptr;
    }
    std::shared_ptr<IWorkFlowControl> GetWorkFlowControl() const override { return control; }
    void OpenSeriesInCell(const std::shared_ptr<Cell>& cell, const SeriesPtr& series) override
    {
        IWorkFlowControl::SeriesPtr replaced;
        control->LoadOneSeriesToCell(cell, series, replaced, error);
    }
    std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const override { return nullptr; }

    void Show(int cell, const SeriesPtr& series)
    {
        // A strong reference for the frame's whole life, taken before the load, keeps the series
        // alive whatever the cell itself holds.
        kept.push_back(series);
        OpenSeriesInCell(Cell(cell), series);
    }
    // Inside the class the name Cell means this function, so the type needs its leading colons.
    std::shared_ptr<::Cell> Cell(int i) const { return windows.at(static_cast<std::size_t>(i))->GetCell(); }

    // Waits for every frame asked for and paints it.
    void Settle()
    {
        // Waiting comes first so that the events that follow can paint finished frames. Those
        // events may ask for another frame, which the next round picks up.
        for (int k = 0; k < 3; ++k)
        {
            VornDicomScene::SceneBase::WaitForRenderThread();
            QCoreApplication::processEvents();
        }
    }

    std::shared_ptr<WorkFlow2DControl> control;
    std::vector<CCellControl*> windows;
    std::vector<SeriesPtr> kept;
    std::string error;
};

void Mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint point, Qt::MouseButtons held)
{
    // held is the button state after the event: a press includes its own button, a release no
    // longer does. sendEvent delivers before it returns, so a test can check the effect on its
    // next line.
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void Wheel(QWidget* widget, int delta)
{
    const QPoint point(widget->width() / 2, widget->height() / 2);
    QWheelEvent event(QPointF(point), widget->mapToGlobal(QPointF(point)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

// A drag with one button, in steps of `step` pixels.
void Drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to, int steps)
{
    // steps is the number of moves. Each position is computed from the start point, so rounding
    // does not add up and the last move lands exactly on the end point.
    Mouse(widget, QEvent::MouseButtonPress, button, from, button);
    for (int k = 1; k <= steps; ++k)
        Mouse(widget, QEvent::MouseMove, Qt::NoButton, from + (to - from) * k / steps, button);
    Mouse(widget, QEvent::MouseButtonRelease, button, to, Qt::NoButton);
}

// Saved for a person to look at when KASTORIN_SCREENSHOT_DIR names a folder.
void Keep(QWidget& widget, const char* name)
{
    if (const char* folder = std::getenv("KASTORIN_SCREENSHOT_DIR"))
        widget.grab().save(QString::fromUtf8(folder) + "/" + name);
}

double Contrast(const QImage& image)
{
    // Standard deviation of the grey levels: the root of the mean square less the squared mean. A
    // uniform image gives 0, one half black and half white gives 127.5. n is a divisor, so the
    // image needs at least one pixel.
    double sum = 0, squares = 0;
    const int n = image.width() * image.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const double g = qGray(image.pixel(x, y));
            sum += g;
            squares += g * g;
        }
    const double mean = sum / n;
    return std::sqrt(squares / n - mean * mean);
}

} // namespace

TEST(CellWindowWorkflow, TheWheelPagesOneImagePerNotchAndStopsAtTheEnds)
{
    Frame frame(1, 1, 128);
    const SeriesPtr ct = PhantomCT();
    ASSERT_TRUE(ct);
    ASSERT_EQ(ct->GetImageCount(), 28);
    frame.Show(0, ct);
    CCellControl* window = frame.windows[0];
    const auto cell = frame.Cell(0);

    // The turns act on one cell in sequence, so each index builds on the rows before it. The first
    // -60 leaves index 1 and the second completes the notch to 2; -360 is three notches, to 5.
    // -12000 would be a hundred notches and stops at 27, the last of 28 images.
    struct Turn
    {
        int delta;
        int index;
    };
    // Turning towards the user pages forward; half notches add up.
    const std::vector<Turn> turns = {{-120, 1}, {-60, 1}, {-60, 2},  {-360, 5},   {240, 3},
                                     {-12000, 27}, {-120, 27}, {12000, 0}, {120, 0}};
    for (const Turn& turn : turns)
    {
        Wheel(window, turn.delta);
        EXPECT_EQ(cell->GetImageIndex(), turn.index) << "after " << turn.delta;
    }
    // The test never calls SetActiveCellControl itself, so the cell has to become active through
    // the load or the wheel.
    EXPECT_EQ(frame.control->GetActiveCell(), cell);
}

TEST(CellWindowWorkflow, WindowAndZoomOnARealCTAreWhatTheCellWindowShows)
{
    Frame frame(1, 1, 384);
    const SeriesPtr ct = PhantomCT();
    ASSERT_TRUE(ct);
    frame.Show(0, ct);
    CCellControl* window = frame.windows[0];
    const auto cell = frame.Cell(0);
    cell->SetImageIndex(14);
    frame.Settle();
    // Taken after Settle, so the comparison at the end is with a painted slice and not with a
    // window still waiting for its first frame.
    const QImage before = window->grab().toImage();

    double width = 0, center = 0;
    cell->GetWindowLevel(width, center);
    ASSERT_DOUBLE_EQ(width, 80);
    ASSERT_DOUBLE_EQ(center, 40);
    // Middle button: the window, by the windowing rules step by step (20 moves of 5 pixels
    // right and 2 up).
    double expectedWidth = width, expectedCenter = center;
    // The running width and centre go back in at each step, so this must repeat the drag below
    // move for move: 100 pixels right and 40 up in 20 moves is 5 and -2 each, as y grows
    // downwards.
    for (int k = 0; k < 20; ++k)
        WindowingUtility::GetInstance()->AdjustWindow(cell->GetImage(), 5, -2, expectedWidth, expectedCenter);
    Drag(window, Qt::MiddleButton, QPoint(100, 200), QPoint(200, 160), 20);
    cell->GetWindowLevel(width, center);
    EXPECT_NEAR(width, expectedWidth, 1e-9);
    EXPECT_NEAR(center, expectedCenter, 1e-9);
    // The expected values come from the same windowing rules, so this separate check shows that
    // the drag really widened the window.
    EXPECT_GT(width, 80);

    // Right button up by half the cell's height: zoom e^0.5.
    Drag(window, Qt::RightButton, QPoint(192, 300), QPoint(192, 108), 12);
    // The drag covers 192 of 384 pixels, hence the exponent 0.5 and a factor of about 1.649.
    // Twelve moves of 16 pixels must multiply up to the same factor.
    EXPECT_NEAR(cell->GetScene()->GetZoomFactor(), std::exp(0.5), 1e-9);
    EXPECT_FALSE(cell->IsInteractiveMode());

    frame.Settle();
    const QImage after = window->grab().toImage();
    Keep(*window, "ct_window_zoom.png");
    // A blank frame would also differ from the first picture; the contrast limit below rules that
    // out.
    EXPECT_NE(before, after);
    EXPECT_GT(Contrast(after), 10.0);
}

TEST(CellWindowWorkflow, PagingAndZoomInOneCellCarryToTheOtherSeriesOfTheStudy)
{
    Frame frame(2, 2, 256);
    const SeriesPtr ct = StudySeries("CT");
    const SeriesPtr pet = StudySeries("PET");
    ASSERT_TRUE(ct && pet);
    frame.Show(0, ct);
    frame.Show(1, pet);
    frame.Show(2, ct);
    frame.Show(3, pet);
    CCellControl* window = frame.windows[0];

    for (int k = 0; k < 6; ++k)
        Wheel(window, -120);
    const auto source = frame.Cell(0);
    ASSERT_EQ(source->GetImageIndex(), 6);
    const double z = source->GetImage()->GetImagePosition().z;
    for (int i = 1; i < 4; ++i)
    {
        // The other cells show their slice nearest to the paged one, by patient position.
        const auto series = frame.Cell(i)->GetSeries();
        // The smallest distance is searched over the whole series and compared as a distance, not
        // as an index, so either of two equally near slices passes. Cell 2 shows the same CT, so
        // its best distance is 0.
        double best = 1e9;
        for (const auto& image : series->GetImages())
            best = std::fmin(best, std::fabs(image->GetImagePosition().z - z));
        EXPECT_NEAR(std::fabs(frame.Cell(i)->GetImage()->GetImagePosition().z - z), best, 1e-6) << i;
    }

    Drag(window, Qt::RightButton, QPoint(128, 200), QPoint(128, 72), 8);
    Drag(window, Qt::MiddleButton, QPoint(128, 128), QPoint(168, 128), 8);
    const double zoom = source->GetScene()->GetZoomFactor();
    EXPECT_NEAR(zoom, std::exp(0.5), 1e-9);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(frame.Cell(i)->GetScene()->GetZoomFactor(), zoom, 1e-3) << i;
    double w0 = 0, c0 = 0, w2 = 0, c2 = 0;
    source->GetWindowLevel(w0, c0);
    frame.Cell(2)->GetWindowLevel(w2, c2);
    // Cells 0 and 2 show the same CT, and only cell 0 got the middle-button drag, so equal widths
    // would mean the drag had carried over.
    EXPECT_NE(w0, w2); // windowing is not synchronised in the main window by default
    frame.Settle();
    Keep(frame, "ct_pet_grid.png");
}
