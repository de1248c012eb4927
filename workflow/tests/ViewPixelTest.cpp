// One view convention from the mouse to the picture, in 2D and MPR cells at any zoom, pan and
// turn: the device pixel under the mouse is the view point the cell picks, the picture shows there
// the image point it picks, and the graphics draw that image point on that device pixel. The
// pictures themselves tell which image point each device pixel shows: two ramps, whose bilinear
// samples are exact, give both coordinates.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cells/CCellControl.h"
#include "cells/MPRCell.h"
#include "cells/MouseButtonKey.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "foundation/Matrix4x4.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/DynamicPixelLensGraphic.h"
#include "graphics/GraphicOverlay.h"
#include "graphics/PixelLensGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionPixelLens.h"
#include "workflow/ActionStatisticHover.h"
#include "workflow/testsupport/TestWindows.h"

using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{

constexpr int kSide = 5; // image columns and rows; odd, so its middle pixel can sit on the view's
constexpr int kBase = 30;
constexpr int kStep = 48;
// Points the pictures place exactly lie before the last pixels' centres, which they repeat.
constexpr double kLast = kSide - 1.05;

// Distinct per pixel and linear, so that a bilinear sample at (x, y) is the same formula: the
// first ramp climbs kStep a column and 1 a row, the second the other way round. The first half
// pixel stays above 0, the background's grey.
int RampAcross(int column, int row)
{
    return kBase + kStep * column + row;
}
int RampDown(int column, int row)
{
    return kBase + column + kStep * row;
}

struct ViewCase
{
    bool mpr;
    double ratio; // device pixels per image pixel; 0: as fitted
    int pan;      // device pixels, right and down
    int width, height;
    double turn = 0.0; // degrees, in the view's plane
};

std::string NameOf(const ViewCase& c)
{
    std::ostringstream s;
    s << (c.mpr ? "MPR" : "2D") << " " << c.width << " x " << c.height << " at ";
    if (c.ratio > 0.0)
        s << c.ratio << " device pixels per image pixel";
    else
        s << "the fit";
    s << ", panned by " << c.pan << ", turned by " << c.turn;
    return s.str();
}

// The image point a device pixel shows, read off the grey levels of the two ramps' pictures.
struct Shown
{
    bool image = false; // false: background
    double x = 0.0, y = 0.0;
};

Shown Decode(int across, int down)
{
    Shown s;
    s.image = across != 0;
    const double a = across - kBase, d = down - kBase;
    const double k = static_cast<double>(kStep);
    s.x = (k * a - d) / (k * k - 1.0);
    s.y = (k * d - a) / (k * k - 1.0);
    return s;
}

// The whole pixels an image coordinate may name: the nearest, or both near a tie.
bool Names(double coordinate, int pixel)
{
    const double below = std::floor(coordinate);
    if (std::fabs(coordinate - below - 0.5) < 0.05)
        return pixel == static_cast<int>(below) || pixel == static_cast<int>(below) + 1;
    return pixel == static_cast<int>(std::lround(coordinate));
}

struct Reading
{
    bool found = false;
    int column = -1, row = -1;
    double value = 0.0;
};

// A lens put straight onto an image point, not by the mouse.
class PlacedLens : public PixelLensGraphic
{
public:
    void Place(const Vector3D& point)
    {
        m_imagePoints = {point};
        Measure();
    }
};

// A cell of each ramp with one view, and a cell window over the first one.
class ViewPixel : public ::testing::Test
{
protected:
    void Show(const ViewCase& c)
    {
        TearDown();
        across3D.reset();
        down3D.reset();
        width = c.width;
        height = c.height;
        if (c.mpr)
        {
            KastorinTest::ImageRecipe recipe;
            recipe.rows = recipe.columns = kSide;
            // The axial slice shown is the middle one. The others hold 0: an MPR picture's
            // background is the grey of the volume's smallest value, and no pixel shown has it.
            across3D = KastorinTest::MakeVolume(recipe, 3, 1.0,
                                                [](int x, int y, int z) { return z == 1 ? RampAcross(x, y) : 0; });
            down3D = KastorinTest::MakeVolume(recipe, 3, 1.0,
                                              [](int x, int y, int z) { return z == 1 ? RampDown(x, y) : 0; });
            ASSERT_TRUE(across3D && down3D);
            across = MakeMPRCell(across3D);
            down = MakeMPRCell(down3D);
        }
        else
        {
            KastorinTest::ImageRecipe recipe;
            recipe.rows = recipe.columns = kSide;
            recipe.pixelAt = [](int column, int row) { return RampAcross(column, row); };
            acrossImage = KastorinTest::MakeImage(recipe);
            recipe.pixelAt = [](int column, int row) { return RampDown(column, row); };
            const auto downImage = KastorinTest::MakeImage(recipe);
            acrossSeries = KastorinTest::MakeSeries({acrossImage});
            downSeries = KastorinTest::MakeSeries({downImage});
            across = GraphicTest::MakeCell(acrossSeries, width, height);
            down = GraphicTest::MakeCell(downSeries, width, height);
        }
        for (const auto& cell : {across, down})
        {
            // 1 mm pixels: the fitted view's millimetres per device pixel give its ratio.
            double mmPerPixel = 0.0, unused = 0.0;
            ASSERT_TRUE(cell->GetPixelSpacing(mmPerPixel, unused));
            if (c.ratio > 0.0)
                cell->Zoom(c.ratio * mmPerPixel);
            if (c.turn != 0.0)
            {
                // A drag about the view's centre sweeps the angle.
                const double a = c.turn * std::acos(-1.0) / 180.0;
                const Vector2D centre((width - 1) / 2.0, (height - 1) / 2.0);
                cell->RotateInPlane(centre + Vector2D(100.0, 0.0),
                                    centre + Vector2D(100.0 * std::cos(a), 100.0 * std::sin(a)));
            }
            cell->Pan(c.pan, c.pan);
            cell->SetWindowLevel(256, 128);   // grey level = value
            cell->GetScene()->Attach(frames); // a scene without observers renders nothing
            ASSERT_TRUE(cell->GetScene()->Render(true));
        }
        window = std::make_unique<CCellControl>();
        window->resize(width, height);
        window->BindCell(across);
        window->show();
        QCoreApplication::processEvents();
        grey = Grey(across);
        const std::vector<int> d = Grey(down);
        shown.resize(grey.size());
        for (std::size_t k = 0; k < grey.size(); ++k)
            shown[k] = Decode(grey[k], d[k]);
    }
    void TearDown() override
    {
        if (window)
            window->UnbindCell();
        window.reset();
    }

    std::shared_ptr<MPRCell> MakeMPRCell(const KastorinTest::VolumePtr& volume) const
    {
        auto cell = std::make_shared<MPRCell>();
        cell->m_index = 0; // axial
        cell->AddOverlay(std::make_shared<GraphicOverlay>());
        cell->GetScene()->Resize(width, height);
        cell->SetVolume(volume);
        return cell;
    }
    std::vector<int> Grey(const std::shared_ptr<Cell>& cell) const
    {
        std::vector<unsigned char> bgra(static_cast<std::size_t>(width * height * 4));
        EXPECT_TRUE(cell->GetScene()->GetFrameBuffer(width, height, bgra.data()));
        std::vector<int> grey(static_cast<std::size_t>(width * height));
        for (std::size_t k = 0; k < grey.size(); ++k)
        {
            EXPECT_EQ(bgra[4 * k], bgra[4 * k + 1]);
            EXPECT_EQ(bgra[4 * k], bgra[4 * k + 2]);
            grey[k] = bgra[4 * k];
        }
        return grey;
    }
    const Shown& At(int x, int y) const { return shown[static_cast<std::size_t>(y * width + x)]; }
    int GreyAt(int x, int y) const { return grey[static_cast<std::size_t>(y * width + x)]; }

    void Send(QEvent::Type type, Qt::MouseButton button, QPoint point, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(point), window->mapToGlobal(QPointF(point)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
    }
    void Hover(QPoint p) { Send(QEvent::MouseMove, Qt::NoButton, p, Qt::NoButton); }
    void Drag(QPoint from, QPoint to)
    {
        Send(QEvent::MouseButtonPress, Qt::LeftButton, from, Qt::LeftButton);
        Send(QEvent::MouseMove, Qt::NoButton, to, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, Qt::LeftButton, to, Qt::NoButton);
    }

    // Image pixel coordinates of a graphic's point: the image's in a 2D cell, the voxels' in MPR.
    Vector2D PixelOf(const Vector3D& point) const
    {
        if (across3D)
        {
            const Vector3D v = across3D->GetModelMatrix().Inverse().TransformPoint(point);
            return Vector2D(v.x, v.y);
        }
        return acrossImage->GetImageMatrix().Inverse().TransformPoint(Vector2D(point.x, point.y));
    }
    // The graphic's point of image pixel centre (column, row) on the shown image or slice.
    Vector3D PointOf(int column, int row) const
    {
        if (across3D)
        {
            const VornDicomArithmetic::Matrix4x4 toWorld = across3D->GetModelMatrix();
            const Vector3D centre = std::static_pointer_cast<MPRCell>(across)->GetPlaneCentre();
            const double slice = toWorld.Inverse().TransformPoint(centre).z;
            return toWorld.TransformPoint(Vector3D(column, row, slice));
        }
        const Vector2D w = acrossImage->GetImageMatrix().TransformPoint(Vector2D(column, row));
        return Vector3D(w.x, w.y, 1.0); // instance 1
    }
    // What the readout (2D) or the floating lens of the pixel-lens tool says with the mouse at a
    // device pixel.
    Reading ReadoutAt(QPoint p)
    {
        Hover(p);
        Reading r;
        r.found =
            std::sscanf(across->GetPixelValueText().c_str(), "X: %d Y: %d Val: %lf", &r.column, &r.row, &r.value) == 3;
        return r;
    }
    Reading LensAt(QPoint p)
    {
        Hover(p);
        Reading r;
        const auto graphics = GraphicTest::MeasurementsOf(across)->GetGraphics();
        const auto lens =
            graphics.empty() ? nullptr : std::dynamic_pointer_cast<DynamicPixelLensGraphic>(graphics.back());
        if (!lens)
            return r;
        const auto results = lens->GetShape()->GetResults();
        const auto found = across3D ? results.find(across3D) : results.find(across->GetImage());
        if (found == results.end() || !found->second.valid)
            return r;
        // The value names its pixel.
        r.found = true;
        r.value = found->second.values[3];
        const int v = static_cast<int>(std::lround(r.value)) - kBase;
        r.column = v / kStep;
        r.row = v % kStep;
        return r;
    }

    // The device pixels where a mistake shows first: the first and last showing the image along
    // the middle row and column, and the middle.
    std::vector<QPoint> Probes() const
    {
        const int mx = width / 2, my = height / 2;
        std::vector<QPoint> probes{QPoint(mx, my)};
        // The first device pixel showing the image from `from` on, a step of `step` at a time.
        const auto firstShowing = [&](QPoint from, QPoint step) {
            while (from.x() >= 0 && from.y() >= 0 && from.x() < width && from.y() < height &&
                   !At(from.x(), from.y()).image)
                from += step;
            probes.push_back(from);
        };
        firstShowing(QPoint(0, my), QPoint(1, 0));
        firstShowing(QPoint(width - 1, my), QPoint(-1, 0));
        firstShowing(QPoint(mx, 0), QPoint(0, 1));
        firstShowing(QPoint(mx, height - 1), QPoint(0, -1));
        return probes;
    }

    int width = 0, height = 0;
    std::shared_ptr<QevDatapackage::QevDicomImage> acrossImage;
    std::shared_ptr<QevDatapackage::QevDicomSeries> acrossSeries, downSeries;
    KastorinTest::VolumePtr across3D, down3D;
    std::shared_ptr<Cell> across, down;
    std::unique_ptr<CCellControl> window;
    std::shared_ptr<KastorinTest::CountingObserver> frames = std::make_shared<KastorinTest::CountingObserver>();
    std::vector<int> grey; // of the first ramp's picture
    std::vector<Shown> shown;
};

// The view's rows and columns run along the image's.
bool Square(const ViewCase& c)
{
    return std::fmod(c.turn, 90.0) == 0.0;
}

// Every device pixel then shows an image pixel's centre, as the pans are whole image pixels.
bool AtMostOnePerPixel(const ViewCase& c)
{
    return c.ratio > 0.0 && c.ratio <= 1.0 && Square(c);
}

// Views whose middle lies where image points never fall half way between two pixels: an even view
// at 2 device pixels per image pixel, an odd one (like the image) at the others. The fitted views,
// whose sides differ by an odd number of pixels, put the image's edges on device pixel centres.
// Every view shows the middle of each of the image's edges.
const ViewCase kCases[] = {
    {false, 0.5, 0, 17, 17},       {false, 1.0, 0, 17, 17},       {false, 2.0, 0, 18, 18},
    {false, 3.0, 0, 17, 17},       {false, 0.5, 1, 17, 17},       {false, 1.0, 1, 17, 17},
    {false, 2.0, 1, 18, 18},       {false, 3.0, 1, 17, 17},       {false, 0.0, 0, 18, 17},
    {false, 0.5, 0, 17, 17, 30.0}, {false, 1.0, 1, 17, 17, 90.0}, {false, 2.0, 1, 18, 18, -30.0},
    {false, 3.0, 0, 17, 17, 30.0}, {true, 3.0, 1, 17, 17},        {true, 0.0, 0, 12, 21},
    {true, 2.0, 1, 18, 18, 30.0},
};

} // namespace

// Over every device pixel: the readout (2D) and the pixel lens name and read the image pixel the
// picture shows there, and nothing where the picture shows background; the first and last columns
// and rows among them. Where the picture shows a pixel's centre (every device pixel at one image
// pixel per device pixel or less, unturned) the value read is the grey level shown.
TEST_F(ViewPixel, ReadoutAndLensReadThePixelThePictureShows)
{
    for (const ViewCase& c : kCases)
    {
        SCOPED_TRACE(NameOf(c));
        Show(c);
        int wrong = 0;
        std::ostringstream first;
        auto report = [&](int x, int y, const std::string& what) {
            if (wrong++ < 6)
                first << " (" << x << "," << y << ") " << what << ";";
        };
        const auto check = [&](const char* tool, const auto& readAt) {
            // The columns and rows named: the first and last ones among them.
            std::vector<bool> columns(kSide), rows(kSide);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const Shown& s = At(x, y);
                    const Reading r = readAt(QPoint(x, y));
                    const std::string what = std::string(tool) + " reads " + std::to_string(r.column) + "," +
                                             std::to_string(r.row) + " = " + std::to_string(r.value);
                    if (r.found != s.image)
                        report(x, y, r.found ? what + " over background" : std::string(tool) + " empty over the image");
                    else if (r.found &&
                             (!Names(s.x, r.column) || !Names(s.y, r.row) || r.value != RampAcross(r.column, r.row)))
                        report(x, y,
                               what + " where the picture shows " + std::to_string(s.x) + "," + std::to_string(s.y));
                    else if (r.found && AtMostOnePerPixel(c) && r.value != GreyAt(x, y))
                        report(x, y, what + " over the grey " + std::to_string(GreyAt(x, y)));
                    else if (r.found && r.column >= 0 && r.column < kSide && r.row >= 0 && r.row < kSide)
                        columns[static_cast<std::size_t>(r.column)] = rows[static_cast<std::size_t>(r.row)] = true;
                }
            EXPECT_TRUE(columns.front() && columns.back() && rows.front() && rows.back()) << tool;
        };
        if (!c.mpr)
        {
            across->SetAction(MouseHover, std::make_shared<ActionStatisticHover>());
            check("readout", [this](QPoint p) { return ReadoutAt(p); });
        }
        across->SetAction(MouseLeft, std::make_shared<ActionPixelLens<DynamicPixelLensGraphic>>());
        check("lens", [this](QPoint p) { return LensAt(p); });
        EXPECT_EQ(wrong, 0) << first.str();
    }
}

// A line started by a press at a device pixel starts at the image point the picture shows there:
// a pixel's centre at one image pixel per device pixel or less, otherwise a point that rounds to
// the pixel the readout names.
TEST_F(ViewPixel, LineStartsAtThePointThePictureShowsUnderThePress)
{
    for (const ViewCase& c : kCases)
    {
        SCOPED_TRACE(NameOf(c));
        Show(c);
        across->SetAction(MouseLeft, std::make_shared<ActionGraphic<DynamicLineGraphic>>());
        for (const QPoint& p : Probes())
        {
            SCOPED_TRACE(std::to_string(p.x()) + "," + std::to_string(p.y()));
            const Shown& s = At(p.x(), p.y());
            ASSERT_TRUE(s.image);
            Drag(p, p.x() < width / 2 ? p + QPoint(6, 3) : p - QPoint(6, 3));
            const auto graphics = GraphicTest::MeasurementsOf(across)->GetGraphics();
            ASSERT_EQ(graphics.size(), 1u);
            const auto line = std::dynamic_pointer_cast<DynamicLineGraphic>(graphics.front());
            ASSERT_TRUE(line);
            const Vector2D start = PixelOf(line->GetShape()->GetImagePoints().front());
            EXPECT_TRUE(Names(s.x, static_cast<int>(std::lround(start.x))));
            EXPECT_TRUE(Names(s.y, static_cast<int>(std::lround(start.y))));
            // Beyond the last column's and row's centres the picture repeats them: there it tells
            // the pixel, not the point.
            if (s.x < kLast)
            {
                EXPECT_NEAR(start.x, s.x, 0.03);
            }
            if (s.y < kLast)
            {
                EXPECT_NEAR(start.y, s.y, 0.03);
            }
            if (AtMostOnePerPixel(c))
            {
                EXPECT_NEAR(start.x, std::round(start.x), 1e-9);
                EXPECT_NEAR(start.y, std::round(start.y), 1e-9);
            }
            GraphicTest::MeasurementsOf(across)->ClearGraphics();
        }
    }
}

// A graphic at an image pixel's centre is drawn centred on the device pixel whose picture shows
// that centre: the arms of a lens's cross cover the device pixel's row and column exactly.
TEST_F(ViewPixel, GraphicsDrawAnImagePointOnTheDevicePixelThatShowsIt)
{
    for (const ViewCase& c : kCases)
    {
        // At two device pixels per image pixel, as fitted and turned by other than right angles,
        // no pixel centre falls on a device pixel's centre.
        if ((c.ratio != 0.5 && c.ratio != 1.0 && c.ratio != 3.0) || !Square(c))
            continue;
        SCOPED_TRACE(NameOf(c));
        Show(c);
        int placed = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const Shown& s = At(x, y);
                if (!s.image || std::fabs(s.x - std::round(s.x)) > 0.02 || std::fabs(s.y - std::round(s.y)) > 0.02 ||
                    s.x > kLast || s.y > kLast)
                    continue;
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                ++placed;
                auto lens = std::make_shared<PlacedLens>();
                GraphicTest::MeasurementsOf(across)->AddGraphic(lens);
                lens->Place(PointOf(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y))));
                lens->SetFinished(true);
                const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_EQ(painted.width(), width);
                int arms = 0;
                for (const QPoint& arm : {QPoint(x - 5, y), QPoint(x + 5, y), QPoint(x, y - 5), QPoint(x, y + 5)})
                {
                    if (arm.x() < 0 || arm.y() < 0 || arm.x() >= width || arm.y() >= height)
                        continue;
                    ++arms;
                    // The lens's colour over the whole device pixel (up to rounding); half a
                    // pixel off, it would share the pixel with the picture or the black shadow.
                    const QColor shownColour(painted.pixel(arm));
                    EXPECT_NEAR(shownColour.red(), 59, 3) << arm.x() << "," << arm.y();
                    EXPECT_NEAR(shownColour.green(), 197, 3) << arm.x() << "," << arm.y();
                    EXPECT_NEAR(shownColour.blue(), 0, 3) << arm.x() << "," << arm.y();
                }
                EXPECT_GT(arms, 0);
                GraphicTest::MeasurementsOf(across)->ClearGraphics();
            }
        EXPECT_GT(placed, 0);
    }
}
