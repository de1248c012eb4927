// The line measurement through the cell window, as the user makes and edits it: the window routes
// the mouse to the line tool and to the cell's graphic selection, and paints the overlays over the
// scene's frame.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cells/CCellControl.h"
#include "cells/GraphicSelectionInfo.h"
#include "cells/MouseButtonKey.h"
#include "foundation/testsupport/GeometryExpect.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "workflow/ActionGraphic.h"

using GeometryExpect::ExpectNear;
using VornDicomArithmetic::Vector2D;

namespace
{

// Screen points computed through a few transforms.
constexpr double kOnScreen = 1e-6;

// Three real slices (instance numbers 14, 15, 16) of 512 x 512 pixels in a 512 x 512 window: one
// window pixel is one image pixel.
class LineInCellWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* file : {"ct-series/I140", "ct-series/I150", "ct-series/I160"})
        {
            images.push_back(KastorinTest::LoadTestImage(file));
            ASSERT_TRUE(images.back()) << file;
        }
        double rowSpacing = 0;
        images.front()->GetPixelSpacing(rowSpacing, columnSpacing);
        series = KastorinTest::MakeSeries(images);
        cell = GraphicTest::MakeCell(series, 512, 512);
        cell->SetAction(MouseLeft, std::make_shared<ActionGraphic<DynamicLineGraphic>>());
        window = std::make_unique<CCellControl>();
        window->resize(512, 512);
        window->BindCell(cell);
        window->show();
        ASSERT_TRUE(cell->GetScene()->Render(true));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (window)
            window->UnbindCell();
        window.reset();
    }

    void Send(QEvent::Type type, Qt::MouseButton button, QPoint point, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(point), window->mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
    }
    void Press(QPoint p) { Send(QEvent::MouseButtonPress, Qt::LeftButton, p, Qt::LeftButton); }
    void DragTo(QPoint p) { Send(QEvent::MouseMove, Qt::NoButton, p, Qt::LeftButton); }
    void Release(QPoint p) { Send(QEvent::MouseButtonRelease, Qt::LeftButton, p, Qt::NoButton); }
    void Hover(QPoint p) { Send(QEvent::MouseMove, Qt::NoButton, p, Qt::NoButton); }
    void Drag(QPoint from, QPoint to)
    {
        Press(from);
        DragTo((from + to) / 2);
        DragTo(to);
        Release(to);
    }
    QImage Paint() { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::vector<std::shared_ptr<IGraphicObject>> Graphics() const
    {
        return GraphicTest::MeasurementsOf(cell)->GetGraphics();
    }
    std::shared_ptr<DynamicLineGraphic> LineAt(std::size_t k) const
    {
        const auto graphics = Graphics();
        return k < graphics.size() ? std::dynamic_pointer_cast<DynamicLineGraphic>(graphics[k]) : nullptr;
    }
    std::vector<Vector2D> EndsOf(const std::shared_ptr<DynamicLineGraphic>& line)
    {
        Paint();
        return line->GetShape()->GetScreenPoints();
    }
    double Length(const std::shared_ptr<DynamicLineGraphic>& line) const
    {
        const auto results = line->GetShape()->GetResults();
        const auto found = results.find(cell->GetImage());
        return found == results.end() ? -1.0 : found->second.values[0];
    }

    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
    std::unique_ptr<CCellControl> window;
    double columnSpacing = 0;
};

TEST_F(LineInCellWindow, DrawnWithTheMouseOnTheCurrentImageOnly)
{
    cell->SetImageIndex(1);
    Drag(QPoint(100, 200), QPoint(300, 200));
    ASSERT_EQ(Graphics().size(), 1u);
    const auto line = LineAt(0);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->IsFinished());
    for (const auto& p : line->GetShape()->GetImagePoints())
        EXPECT_EQ(p.z, 15.0);
    EXPECT_NEAR(Length(line), 200.0 * columnSpacing, 1e-6);
    ExpectNear(EndsOf(line)[0], Vector2D(100, 200), kOnScreen);
    EXPECT_EQ(std::static_pointer_cast<AttachableTextGraphic>(line->GetLabel())->GetText(),
              [&] {
                  char t[32];
                  std::snprintf(t, sizeof(t), "%.1f mm", 200.0 * columnSpacing);
                  return std::string(t);
              }());

    for (int index : {0, 2})
    {
        cell->SetImageIndex(index);
        Paint();
        EXPECT_FALSE(line->IsDrawn());
        Hover(QPoint(200, 200));
        EXPECT_FALSE(line->IsHovered());
        Drag(QPoint(200, 200), QPoint(220, 260)); // the tool draws a new line instead
        EXPECT_EQ(LineAt(0)->GetShape()->GetImagePoints()[0].z, 15.0);
    }
    EXPECT_EQ(Graphics().size(), 3u);
    cell->SetImageIndex(1);
    Paint();
    EXPECT_TRUE(line->IsDrawn());
    EXPECT_FALSE(LineAt(1)->IsDrawn());
}

TEST_F(LineInCellWindow, HoveredSelectedMovedAndReshaped)
{
    Drag(QPoint(100, 200), QPoint(300, 200));
    const auto line = LineAt(0);
    ASSERT_TRUE(line);
    Paint();

    Hover(QPoint(200, 204));
    EXPECT_TRUE(line->IsHovered());
    EXPECT_EQ(cell->GetSelectionInfo()->GetCursorId(), 1515);
    Hover(QPoint(200, 300));
    EXPECT_FALSE(line->IsHovered());

    // The body: the press goes to the selection, not to the line tool.
    Press(QPoint(200, 201));
    EXPECT_TRUE(line->IsSelected());
    EXPECT_TRUE(line->IsMoving());
    DragTo(QPoint(210, 221));
    DragTo(QPoint(220, 241));
    Release(QPoint(220, 241));
    EXPECT_TRUE(line->IsSelected());
    EXPECT_FALSE(line->IsMoving());
    EXPECT_EQ(Graphics().size(), 1u);
    auto ends = EndsOf(line);
    ExpectNear(ends[0], Vector2D(120, 240), kOnScreen);
    ExpectNear(ends[1], Vector2D(320, 240), kOnScreen);
    EXPECT_NEAR(Length(line), 200.0 * columnSpacing, 1e-6);

    // An end, pressed two pixels off: it lands on the mouse.
    Hover(QPoint(322, 241));
    EXPECT_EQ(cell->GetSelectionInfo()->GetCursorId(), 1505);
    Drag(QPoint(322, 241), QPoint(350, 300));
    ends = EndsOf(line);
    ExpectNear(ends[0], Vector2D(120, 240), kOnScreen);
    ExpectNear(ends[1], Vector2D(350, 300), kOnScreen);
    EXPECT_NEAR(Length(line), std::hypot(230.0, 60.0) * columnSpacing, 1e-6);

    // A press on empty space deselects it (and starts a line there).
    Press(QPoint(450, 60));
    EXPECT_FALSE(line->IsSelected());
    Release(QPoint(450, 60));
    EXPECT_EQ(Graphics().size(), 1u);
}

TEST_F(LineInCellWindow, LabelDraggedAwayGetsAConnectorAndSurvivesZoomAndPan)
{
    Drag(QPoint(100, 200), QPoint(300, 200));
    const auto line = LineAt(0);
    const auto label = line->GetTypedLabel();
    Paint();
    const Vector2D tl = label->GetBoxTopLeft() * 512.0;
    const Vector2D br = label->GetBoxBottomRight() * 512.0;
    const QPoint onLabel(static_cast<int>((tl.x + br.x) / 2), static_cast<int>((tl.y + br.y) / 2));
    Drag(onLabel, onLabel + QPoint(-150, 120));
    EXPECT_FALSE(label->IsDocked());
    const QImage shown = Paint();
    // Dashes of the selected colour between the line and the label.
    int dashes = 0;
    for (int y = 206; y < static_cast<int>(label->GetBoxTopLeft().y * 512.0) - 6; ++y)
        for (int x = 80; x < 320; ++x)
        {
            const QColor c(shown.pixel(x, y));
            if (c.blue() > 180 && c.green() > 180 && c.red() < 100)
                ++dashes;
        }
    EXPECT_GT(dashes, 20);

    // Zoom and pan: the line stays on its image points and keeps its length.
    const auto before = line->GetShape()->GetImagePoints();
    const double length = Length(line);
    cell->Zoom(2.0);
    cell->Pan(-40, 25);
    Paint();
    const auto ends = line->GetShape()->GetScreenPoints();
    EXPECT_NEAR((ends[1] - ends[0]).Length(), 400.0, 1e-6);
    ExpectNear(cell->ViewToWorld(ends[0]), Vector2D(before[0].x, before[0].y), 1e-9);
    line->GetShape()->Measure();
    EXPECT_NEAR(Length(line), length, 1e-9);
    int handle = -1;
    const Vector2D middle = (ends[0] + ends[1]) * 0.5;
    EXPECT_TRUE(line->HitTest(static_cast<int>(middle.x), static_cast<int>(middle.y), handle));
    EXPECT_EQ(handle, 0);
}

// Two measurements on a real slice, the first selected, its label dragged below the line: the
// picture a user checks. Written to the temporary folder for a look.
TEST_F(LineInCellWindow, ScreenshotOfTwoMeasurements)
{
    cell->SetImageIndex(1);
    ASSERT_TRUE(cell->GetScene()->Render(true));
    Drag(QPoint(110, 180), QPoint(400, 180));
    Drag(QPoint(150, 300), QPoint(330, 420));
    Paint();
    const auto first = LineAt(0);
    const auto label = first->GetTypedLabel();
    const Vector2D tl = label->GetBoxTopLeft() * 512.0;
    const QPoint onLabel(static_cast<int>(tl.x) + 4, static_cast<int>(tl.y) + 4);
    Drag(onLabel, onLabel + QPoint(-120, 70));
    Press(QPoint(250, 181));
    Release(QPoint(250, 181));
    ASSERT_TRUE(first->IsSelected());
    ASSERT_FALSE(LineAt(1)->IsSelected());
    const QImage shot = Paint();
    const QString path = QDir::temp().filePath("kastorin-two-line-measurements.png");
    ASSERT_TRUE(shot.save(path));
    // Some of the cyan selected line and the green idle one are on the picture.
    EXPECT_EQ(QColor(shot.pixel(250, 180)), QColor(0, 254, 255));
    const Vector2D mid = (LineAt(1)->GetShape()->GetScreenPoints()[0] + LineAt(1)->GetShape()->GetScreenPoints()[1]) * 0.5;
    const QColor green(shot.pixel(static_cast<int>(std::lround(mid.x)), static_cast<int>(std::lround(mid.y))));
    EXPECT_GT(green.green(), 150);
    EXPECT_LT(green.blue(), 80);
}

} // namespace
