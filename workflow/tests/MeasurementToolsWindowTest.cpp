// The measurement tools as the user picks them: the window's control binds the tool to its cells
// (SetCurrentTool), and the mouse in a cell window draws the shape on a real slice. Set
// KASTORIN_SCREENSHOT_DIR to keep the pictures.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QString>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "cells/CCellControl.h"
#include "cells/IAction.h"
#include "cells/IGraphicOverlay.h"
#include "cells/MouseButtonKey.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "graphics/AttachableTextGraphic.h"
#include "graphics/DynamicAngleGraphic.h"
#include "graphics/DynamicEllipseGraphic.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/DynamicPixelLensGraphic.h"
#include "graphics/DynamicPolygonGraphic.h"
#include "graphics/DynamicRectangleGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "scene/SceneBase.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionPixelLens.h"
#include "workflow/ClickGraphic.h"
#include "workflow/ToolId.h"
#include "workflow/WorkFlow2DControl.h"

namespace
{

using Graphics = std::vector<std::shared_ptr<IGraphicObject>>;

// One cell of a 2D window's control, showing one real slice in a 512 x 512 cell window.
class ToolWindow
{
public:
    // If the image cannot be loaded the constructor returns early and cell stays null, so tests
    // must check cell before they use the window.
    explicit ToolWindow(const char* file) : control(std::make_shared<WorkFlow2DControl>())
    {
        control->Init();
        image = KastorinTest::LoadTestImage(file);
        if (!image)
            return;
        series = KastorinTest::MakeSeries({image});
        cell = std::dynamic_pointer_cast<TDCell>(control->GetOrCreateCell(0));
        cell->SetSeries(series);
        // The size is set before the cell is bound and shown, because the gestures below are
        // written in pixels of a 512 x 512 window.
        window.resize(512, 512);
        window.BindCell(cell);
        window.show();
        cell->GetScene()->Render(true);
        // Delivers the window events still queued by show and resize before a test starts sending
        // mouse events.
        QCoreApplication::processEvents();
    }
    // Runs before the members are destroyed: the window first lets go of the cell, then pending
    // render work is waited for, so that neither touches a scene that is going away. It also runs
    // after a failed load, when no cell was bound.
    ~ToolWindow()
    {
        window.UnbindCell();
        VornDicomScene::SceneBase::WaitForRenderThread();
    }

    // Follows Qt's convention: button is the one that caused the event, held is the state after
    // it. sendEvent calls the handler directly, so the effect can be checked as soon as this
    // returns.
    void Send(QEvent::Type type, Qt::MouseButton button, QPoint point, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(point), window.mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    void Press(QPoint p) { Send(QEvent::MouseButtonPress, Qt::LeftButton, p, Qt::LeftButton); }
    // The released button is no longer among the held ones, hence NoButton at the end.
    void Release(QPoint p) { Send(QEvent::MouseButtonRelease, Qt::LeftButton, p, Qt::NoButton); }
    void Hover(QPoint p) { Send(QEvent::MouseMove, Qt::NoButton, p, Qt::NoButton); }
    void Click(QPoint p)
    {
        Press(p);
        Release(p);
    }
    // Keeps Qt's order of press, release, double click, release. The leading click therefore
    // reaches the tool as an ordinary click and places a point before the double click ends the
    // shape.
    void DoubleClick(QPoint p)
    {
        Click(p);
        Send(QEvent::MouseButtonDblClick, Qt::LeftButton, p, Qt::LeftButton);
        Release(p);
    }
    // Sends four evenly spaced moves between press and release. From (120, 140) to (220, 200) they
    // fall on (145, 155), (170, 170), (195, 185) and (220, 200), so the last move is already at
    // the release point.
    void Drag(QPoint from, QPoint to)
    {
        Press(from);
        for (int k = 1; k <= 4; ++k)
            Send(QEvent::MouseMove, Qt::NoButton, from + (to - from) * k / 4, Qt::LeftButton);
        Release(to);
    }
    // Grabbing makes the widget paint itself, so tests also call this just to have the shapes
    // drawn. The fixed format gives the same pixel layout on each platform.
    QImage Grab() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    /// Saved for a person to look at when KASTORIN_SCREENSHOT_DIR names a folder.
    void Keep(const char* name)
    {
        if (const char* folder = std::getenv("KASTORIN_SCREENSHOT_DIR"))
            Grab().save(QString::fromUtf8(folder) + "/" + name);
    }
    Graphics Measurements() const { return cell->GetOverlay(OverlayGraphic)->GetGraphics(); }

    std::shared_ptr<WorkFlow2DControl> control;
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<TDCell> cell;
    // Declared last and so destroyed first, while the cell and the control still exist.
    CCellControl window;
};

// Gives an empty string for a graphic that is not a composite. The static cast is unchecked, so a
// composite's label has to be an AttachableTextGraphic.
std::string LabelOf(const std::shared_ptr<IGraphicObject>& graphic)
{
    const auto composite = std::dynamic_pointer_cast<CompositeGraphicBase>(graphic);
    return composite ? std::static_pointer_cast<AttachableTextGraphic>(composite->GetLabel())->GetText() : "";
}

// A shape keeps its results per image, so the lookup uses the image that the cell shows now. A
// graphic that is no composite, or has no result for that image, gives a default ROIResult.
ROIResult ResultOf(const std::shared_ptr<IGraphicObject>& graphic, const Cell& cell)
{
    const auto composite = std::dynamic_pointer_cast<CompositeGraphicBase>(graphic);
    if (!composite)
        return ROIResult();
    const auto results = composite->GetShape()->GetResults();
    const auto found = results.find(cell.GetImage());
    return found == results.end() ? ROIResult() : found->second;
}

// One row of the table: the tool to choose, how to recognise its action and its shape, the gesture
// that draws it, and the result type and label text expected afterwards.
struct ToolCase
{
    const char* name;
    int tool;
    std::function<bool(const std::shared_ptr<IAction>&)> isItsAction;
    std::function<bool(const std::shared_ptr<IGraphicObject>&)> isItsGraphic;
    /// What the user does with the tool.
    std::function<void(ToolWindow&)> gesture;
    int resultType;
    /// Part of the label.
    std::string label;
};

// googletest finds this by argument lookup and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

// Compares the exact type, so an action derived from T does not pass. The null check comes first
// because typeid on a dereferenced null pointer throws.
template <class T>
std::function<bool(const std::shared_ptr<IAction>&)> ActionIs()
{
    return [](const std::shared_ptr<IAction>& a) { return a && typeid(*a) == typeid(T); };
}

// Unlike ActionIs this accepts types derived from T as well; a null pointer gives false.
template <class T>
std::function<bool(const std::shared_ptr<IGraphicObject>&)> GraphicIs()
{
    return [](const std::shared_ptr<IGraphicObject>& g) { return static_cast<bool>(std::dynamic_pointer_cast<T>(g)); };
}

// Used both for the parameterised test and for the picture test, which runs the gestures one after
// the other in the same cell.
std::vector<ToolCase> ToolCases()
{
    return {
        {"PixelLens", ToolPixelLens, ActionIs<ActionPixelLens<DynamicPixelLensGraphic>>(),
         GraphicIs<DynamicPixelLensGraphic>(),
         [](ToolWindow& w) {
             // The first hover creates the lens, the second moves it, and the click leaves it
             // behind.
             w.Hover({230, 478});
             w.Hover({250, 478});
             w.Click({250, 478});
         },
         ResultPixel, " HU\n"},
        {"Rectangle", ToolRectangle, ActionIs<ActionGraphic<DynamicRectangleGraphic>>(),
         GraphicIs<DynamicRectangleGraphic>(),
         [](ToolWindow& w) {
             w.Drag({120, 140}, {220, 200});
         },
         ResultArea, "Pixels: "},
        {"Ellipse", ToolEllipse, ActionIs<ActionGraphic<DynamicEllipseGraphic>>(), GraphicIs<DynamicEllipseGraphic>(),
         [](ToolWindow& w) {
             w.Drag({280, 260}, {400, 300});
         },
         ResultArea, "Pixels: "},
        {"Angle", ToolAngle, ActionIs<ClickGraphic<DynamicAngleGraphic, 3>>(), GraphicIs<DynamicAngleGraphic>(),
         [](ToolWindow& w) {
             // The right angle lies at the first click: from (300, 400) the arms run to (400, 400)
             // and (300, 340), that is (100, 0) and (0, -60), whose dot product is 0. The two
             // bytes after the number in the label are the degree sign in UTF-8.
             w.Click({300, 400});
             w.Hover({350, 400});
             w.Click({400, 400});
             w.Hover({330, 350});
             w.Click({300, 340});
         },
         ResultAngle, "90.0 \xC2\xB0"},
        {"FreeHand", ToolFreeHand, ActionIs<ClickGraphic<DynamicPolygonGraphic, 1000>>(),
         GraphicIs<DynamicPolygonGraphic>(),
         [](ToolWindow& w) {
             w.Click({100, 380});
             w.Hover({150, 370});
             w.Click({170, 370});
             w.Click({200, 420});
             w.Hover({150, 450});
             // The click inside DoubleClick places the fourth corner, and the double click then
             // closes the shape far below its limit of 1000 points.
             w.DoubleClick({130, 460});
         },
         ResultArea, "Pixels: "},
    };
}

class MeasurementTools : public ::testing::TestWithParam<ToolCase>
{
};

TEST_P(MeasurementTools, ChosenThroughTheControlAndDrawnOnARealSlice)
{
    const ToolCase& c = GetParam();
    ToolWindow w("ct-series/I150");
    ASSERT_TRUE(w.cell);
    ASSERT_TRUE(w.control->SetCurrentTool(c.tool));
    EXPECT_TRUE(c.isItsAction(w.cell->GetAction(MouseLeft)));
    // A cell made later gets the tool too.
    EXPECT_TRUE(c.isItsAction(w.control->GetOrCreateCell(1)->GetAction(MouseLeft)));

    c.gesture(w);
    Graphics finished;
    // Unfinished shapes are skipped because the lens tool already has its next floating lens in
    // the cell after a click.
    for (const auto& g : w.Measurements())
        if (const auto shape = std::dynamic_pointer_cast<DynamicGraphicBase>(g); shape && shape->IsFinished())
            finished.push_back(g);
    ASSERT_EQ(finished.size(), 1u);
    const auto graphic = finished.front();
    EXPECT_TRUE(c.isItsGraphic(graphic));
    const ROIResult r = ResultOf(graphic, *w.cell);
    EXPECT_EQ(r.type, c.resultType);
    EXPECT_TRUE(r.valid);
    EXPECT_NE(LabelOf(graphic).find(c.label), std::string::npos) << LabelOf(graphic);
    // IsDrawn can be checked only after a paint, which the grab brings about.
    w.Grab();
    EXPECT_TRUE(graphic->IsDrawn());
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tools, MeasurementTools, ::testing::ValuesIn(ToolCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The lens follows the mouse: each click leaves one behind, leaving the cell takes the floating
// one away.
TEST(MeasurementToolsLens, ClicksLeaveLensesAndTheFloatingOneGoesWithTheMouse)
{
    ToolWindow w("ct-series/I150");
    ASSERT_TRUE(w.cell);
    ASSERT_TRUE(w.control->SetCurrentTool(ToolPixelLens));
    w.Hover({100, 100});
    ASSERT_EQ(w.Measurements().size(), 1u);
    for (const QPoint p : {QPoint(120, 100), QPoint(200, 150), QPoint(300, 300)})
    {
        w.Hover(p);
        w.Click(p);
    }
    // Three lenses left behind plus the floating one, which is there after the last click without
    // another hover.
    EXPECT_EQ(w.Measurements().size(), 4u);
    // Sent by hand, since the simulated mouse never moves the real pointer out of the window.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&w.window, &leave);
    EXPECT_EQ(w.Measurements().size(), 3u);
}

// A CT slice with one of each measurement, the ellipse selected; and a PET slice with an ellipse in
// SUV. Both are kept as pictures.
TEST(MeasurementToolsPictures, OneOfEachOnCtAndAnEllipseOnPet)
{
    {
        ToolWindow w("ct-series/I150");
        ASSERT_TRUE(w.cell);
        for (const ToolCase& c : ToolCases())
        {
            // Changing the tool ends the one before it, so the floating lens of the lens case does
            // not stay in the cell.
            ASSERT_TRUE(w.control->SetCurrentTool(c.tool));
            c.gesture(w);
        }
        ASSERT_TRUE(w.control->SetCurrentTool(ToolLine));
        w.Drag({60, 60}, {200, 90});
        ASSERT_TRUE(w.control->SetCurrentTool(ToolPage));
        int labelled = 0;
        for (const auto& g : w.Measurements())
        {
            // The comparison counts as 0 or 1. The five table cases and the line drawn after them
            // make the expected 6.
            labelled += !LabelOf(g).empty();
            if (std::dynamic_pointer_cast<DynamicEllipseGraphic>(g))
                g->SetSelected(true);
        }
        EXPECT_EQ(labelled, 6);
        // Taken after the ellipse is selected, so that the picture shows it in its selected
        // colour.
        const QImage shot = w.Grab();
        for (const auto& g : w.Measurements())
            EXPECT_TRUE(g->IsDrawn());
        // The selected ellipse is cyan on its outline: its right end lies at the drag's end.
        int cyan = 0;
        // Searches 11 x 21 pixels around the drag's end at (400, 300). A grey pixel has equal
        // channels and cannot have blue above 200 and red below 80 at once, so the slice itself is
        // not counted.
        for (int y = 290; y <= 310; ++y)
            for (int x = 395; x <= 405; ++x)
                cyan += shot.pixelColor(x, y).blue() > 200 && shot.pixelColor(x, y).red() < 80;
        EXPECT_GT(cyan, 2);
        w.Keep("measurements_CT.png");
    }
    {
        // The CT window went with its scope, so its render work has been waited for before this
        // one is built.
        ToolWindow w("pet/pet_bqml_acrin_flt_breast.dcm");
        ASSERT_TRUE(w.cell);
        const auto calculator = w.image->GetSUVCalculator();
        ASSERT_TRUE(calculator);
        // Set before the ellipse is drawn, so that its label is made with the SUV unit.
        calculator->displayType = QevDatapackage::SUVDisplayBW;
        ASSERT_TRUE(w.control->SetCurrentTool(ToolEllipse));
        // A level drag with no height of its own still has to give an ellipse with a valid result.
        w.Drag({190, 250}, {330, 250});
        ASSERT_EQ(w.Measurements().size(), 1u);
        const std::string label = LabelOf(w.Measurements().front());
        EXPECT_NE(label.find(" SUV bw\n"), std::string::npos) << label;
        EXPECT_TRUE(ResultOf(w.Measurements().front(), *w.cell).valid);
        w.Grab();
        w.Keep("measurements_PT.png");
    }
}

} // namespace
