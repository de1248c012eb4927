/*
 * Drives a cell window with wheel, mouse, resize and drop events and checks the outcome in three
 * places: the state of the cell, what the test frame recorded, and the pixels grabbed from the
 * window. Most tests make a window inside a frame, hand it a cell and show it; a cell that is to
 * be rendered by the first resize has to be bound before that. Redraw messages and paints are
 * posted, so the tests turn the event loop before they look for them, and some check beforehand
 * that nothing has happened yet. The tests of missing pixels draw the expected text themselves and
 * compare it with the grabbed window pixel by pixel.
 */
#include "cells/tests/CellTestSupport.h"
#include "cells/tests/CellWindowFakes.h"
#include "dicomdata/testsupport/TestImages.h"

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/CommandIds.h"
#include "cells/IGraphicObject.h"
#include "cells/ImageDelegate.h"
#include "cells/MouseButtonKey.h"
#include "cells/QevScrollBar.h"
#include "cells/TDCell.h"
#include "cells/testsupport/PaintCounter.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"
#include "platform/PostedMessageEvent.h"
#include "platform/SeriesDragRecord.h"
#include "platform/WindowMessages.h"
#include "scene/SceneBase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <map>

using namespace CellWindowTest;

namespace
{

// A shown cell window in a frame.
struct Window
{
    // Members are initialised in the order of their declaration, and the control takes the frame's
    // address as it is built, so the frame has to stay above it.
    TestFrame frame;
    CCellControl* control = new CCellControl(&frame);

    explicit Window(int width = 100, int height = 100)
    {
        frame.resize(width, height);
        control->setGeometry(0, 0, width, height);
    }
    // Kept apart from the constructor so that a test can put its cell into the control first; the
    // turn of the event loop then delivers the events that showing the frame has queued.
    void Show()
    {
        frame.show();
        QCoreApplication::processEvents();
    }
};

// Counts the WM_CELL_REDRAW messages that reach their receivers, whichever they are.
class RedrawMessageCounter : public QObject
{
public:
    // A filter on the application object sees an event before its receiver does. A message is
    // therefore counted when it is delivered, not when it is posted, and a test must turn the
    // event loop before it reads `count`.
    RedrawMessageCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~RedrawMessageCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // An event that is no posted message gives null here and is passed over; for the others
        // the comparison adds 1 or 0.
        if (const PostedMessageEvent* posted = PostedMessageEvent::FromReceived(event))
            count += posted->message == WM_CELL_REDRAW;
        // False lets the event go on to its receiver, so counting does not change what the window
        // does.
        return false;
    }
};

// The cell keeps its series weakly (the data package owns it): the test keeps it alive.
std::shared_ptr<TDCell> CellShowing(std::shared_ptr<QevDatapackage::QevDicomSeries> series)
{
    // The vector is static and is never emptied, so a series handed in here lives until the
    // program ends. Its images therefore still count as held memory in later tests, which have to
    // measure against a starting value instead of zero.
    static std::vector<std::shared_ptr<QevDatapackage::QevDicomSeries>> kept;
    kept.push_back(series);
    auto cell = std::make_shared<TDCell>();
    cell->SetSeries(series);
    return cell;
}

std::shared_ptr<TDCell> CellShowing(const std::vector<std::string>& files)
{
    return CellShowing(KastorinTest::LoadTestSeries(files));
}

// Copies the scene's frame as four bytes a pixel, rows packed without padding. A refused copy
// comes back as an empty vector, which callers must rule out before they index into it. The bytes
// start at zero, so a pixel that nobody rendered can be told by its alpha of 0.
std::vector<unsigned char> FrontBuffer(const std::shared_ptr<Cell>& cell, int width, int height)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(width * height * 4), 0);
    if (!cell->GetScene()->GetFrameBuffer(width, height, bytes.data()))
        bytes.clear();
    return bytes;
}

// The caller must keep x and y inside the frame, since nothing is checked here. In a frame 64
// wide, the pixel (10, 2) starts at byte (2 * 64 + 10) * 4 = 552: blue lies at 552, green at 553
// and red at 554.
QColor PixelOf(const std::vector<unsigned char>& frame, int width, int x, int y)
{
    const std::size_t i = static_cast<std::size_t>((y * width + x) * 4);
    return QColor(frame[i + 2], frame[i + 1], frame[i]); // blue, green, red, 255
}

// Draws a red square and notes with which client rectangle.
class SquareOverlay : public CellTest::FakeOverlay
{
public:
    SquareOverlay() : FakeOverlay(3) {}
    // The square covers the pixels 10 to 14 both ways. The paint test works out the same range by
    // itself, so the two have to change together.
    bool Draw(QPainter& painter, const QRect& clientRect) override
    {
        ++draws;
        client = clientRect;
        painter.fillRect(QRect(10, 10, 5, 5), Qt::red);
        return true;
    }
    int draws = 0;
    QRect client;
};

} // namespace

// A notch is a delta of 120, and turning away from the user is a step of -1. What is left of a
// notch is carried on: five deltas of -50 reach -150 at the third, which gives one step and leaves
// -30, and -130 at the fifth, which gives the second. If the rest were dropped, the last two would
// come to -100 only and the second step would be missing.
TEST(CCellControlWheel, PagesThroughTheDragModelInWholeNotches)
{
    struct Case
    {
        const char* name;
        std::vector<int> deltas;
        int index;                 // image afterwards (of 10, starting at 5)
        std::vector<double> steps; // page steps the drag model carried
    };
    // The last case shows where the limit is kept: the drag model carries the full 10 steps, and
    // it is the index that stops at 9 instead of 15. In the case of 100, -100, 100 the sum runs
    // 100, 0, 100 and never reaches a notch.
    const std::vector<Case> cases = {
        {"240 away from the user pages back two", {240}, 3, {-2}},
        {"100 pages nothing", {100}, 5, {}},
        {"-360 towards the user pages forward three", {-360}, 8, {3}},
        {"a touchpad's four deltas of 30 make one notch", {30, 30, 30, 30}, 4, {-1}},
        {"small deltas back and forth do not add up", {100, -100, 100}, 5, {}},
        {"two notches in small steps", {-50, -50, -50, -50, -50}, 7, {1, 1}},
        {"past the end: the observer clamps", {-1200}, 9, {10}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new window and cell for each case, so that neither a part of a notch nor a recorded
        // step is carried into the next one.
        Window window;
        Log log;
        auto cell = std::make_shared<PagedCell>();
        cell->count = 10;
        cell->index = 5;
        cell->SetAction(MouseHover, std::make_shared<RecordingAction>("H", &log));
        window.control->SetCell(cell);
        for (int delta : test.deltas)
            SendWheel(window.control, delta, QPoint(20, 30));
        EXPECT_EQ(cell->index, test.index);
        const auto& steps = window.frame.paging->steps;
        // An ASSERT, because the loop below indexes `test.steps` by the size of the recorded
        // steps. It leaves the whole test when it fails, so the cases after it are not run.
        ASSERT_EQ(steps.size(), test.steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i)
        {
            EXPECT_EQ(steps[i].toolId, CCellControl::kToolPage);
            EXPECT_TRUE(steps[i].cellAlive);
            EXPECT_EQ(steps[i].phase, DragWheel);
            EXPECT_EQ(steps[i].start.x, 0.0);
            EXPECT_EQ(steps[i].start.y, 0.0);
            EXPECT_EQ(steps[i].current.x, test.steps[i]);
            EXPECT_EQ(steps[i].current.y, test.steps[i]);
        }
        // The step's cell is cleared afterwards; every turn activates the cell and moves the readout.
        std::shared_ptr<Cell> stepCell;
        int phase = 0;
        VornDicomArithmetic::Vector2D a, b;
        EXPECT_FALSE(window.frame.dragModel->GetDrag(stepCell, phase, a, b));
        // Counted by turns and not by steps: a single delta of 100 pages nothing and still
        // activates the cell and reaches the hover action once.
        EXPECT_EQ(window.frame.activated.size(), test.deltas.size());
        EXPECT_EQ(log, Log(test.deltas.size(), "H.move(20,30)"));
    }
}

TEST(CCellControlWheel, FinishesAnOpenShapeOnlyWhenThePageLandsInside)
{
    struct Case
    {
        int start;
        int index;
        bool finished;
    };
    // Both cases turn one notch back in a stack of 10. From 5 the page lands on 4, between the two
    // ends, and the open polygon receives a double click at the wheel's position, which finishes
    // it. From 1 it lands on 0, the first image, and the polygon stays open.
    for (const Case& test : {Case{5, 4, true}, Case{1, 0, false}})
    {
        SCOPED_TRACE(test.start);
        Window window;
        Log log;
        auto cell = std::make_shared<PagedCell>();
        cell->count = 10;
        cell->index = test.start;
        auto polygon = std::make_shared<RecordingAction>("L", &log);
        // Makes the action stay active after the button is released, which the ASSERT below
        // depends on: with a shape that closed on release the wheel would have nothing to finish.
        polygon->clickByClick = true;
        cell->SetAction(MouseLeft, polygon);
        window.control->SetCell(cell);
        SendMouse(window.control, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5}, Qt::LeftButton);
        SendMouse(window.control, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
        ASSERT_TRUE(polygon->IsActive());
        SendWheel(window.control, 120, QPoint(20, 30));
        EXPECT_EQ(cell->index, test.index);
        const bool finished = std::find(log.begin(), log.end(), "L.dbl(20,30)") != log.end();
        EXPECT_EQ(finished, test.finished);
        EXPECT_EQ(polygon->IsActive(), !test.finished);
    }

    // Sideways turns and cells without a frame's drag model page nothing.
    Window window;
    auto cell = std::make_shared<PagedCell>();
    cell->count = 10;
    cell->index = 5;
    window.control->SetCell(cell);
    SendWheel(window.control, 240, QPoint(1, 1), true);
    EXPECT_TRUE(window.frame.activated.empty());
    // With the model taken away the control has nothing to send its step through. The same turn of
    // 240 that would have paged from 5 to 3 must leave the index alone.
    window.frame.control->SetModel(ModelDragMove, nullptr);
    SendWheel(window.control, 240, QPoint(1, 1));
    EXPECT_EQ(cell->index, 5);
}

TEST(CCellControlPaint, ShowsTheScenesFrameAndThenTheOverlays)
{
    Window window(64, 48);
    auto cell = CellShowing({"ct/ct_small.dcm"});
    auto overlay = std::make_shared<SquareOverlay>();
    cell->AddOverlay(overlay);
    window.control->BindCell(cell);
    window.Show(); // the first resize renders the bound cell's scene at once

    const std::vector<unsigned char> frame = FrontBuffer(cell, 64, 48);
    ASSERT_FALSE(frame.empty());
    // The conversion makes the pixels opaque, as the colours built by PixelOf are; QColor compares
    // alpha too, so a differing alpha would count as a mismatch.
    const QImage shot = window.control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Holds on a screen with a pixel ratio of 1. On a scaled one the grabbed image is larger than
    // the widget, and the comparison by position below would make no sense.
    ASSERT_EQ(shot.size(), QSize(64, 48));
    // Differences are summed and checked once after the loops, as an expectation for each pixel
    // could print up to 64 * 48 = 3072 failures.
    int mismatches = 0, lit = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const bool square = x >= 10 && x < 15 && y >= 10 && y < 15;
            const QColor expected = square ? QColor(Qt::red) : PixelOf(frame, 64, x, y);
            mismatches += shot.pixelColor(x, y) != expected;
            lit += !square && qGray(expected.rgb()) > 30;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(lit, 500); // a real CT slice, not a black frame
    // The overlay drew over the frame: its square shows whole.
    EXPECT_GE(overlay->draws, 1);
    EXPECT_EQ(overlay->client, QRect(0, 0, 64, 48));
}

// The lit (non-black) box of the rows [fromY, toY) of a shot; `other` counts coloured pixels.
struct LitBox
{
    // The edges are inclusive, so a box is right - left + 1 wide. The starting values make an
    // empty box one whose right lies left of its left (-1 against 1 << 20), which is how LitCrop
    // and the ASSERTs recognise that nothing was lit.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, other = 0;
};

// `toY` may be at most the height of the shot. A coloured pixel is counted in `other` and also
// widens the box, so callers who expect plain text check `other` as well.
LitBox LitPixels(const QImage& shot, int fromY, int toY)
{
    LitBox box;
    for (int y = fromY; y < toY; ++y)
        for (int x = 0; x < shot.width(); ++x)
        {
            const QColor c = shot.pixelColor(x, y);
            if (c == QColor(Qt::black))
                continue;
            if (c.red() != c.green() || c.green() != c.blue()) // white text, grey edges only
                ++box.other;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

// The middle row of this window is 60, so the rows down to 72 take in the centred title. The
// search for the reason then starts right below the title's last lit row and not at a fixed one,
// which keeps it from finding the title's own pixels.
TEST(CCellControlPaint, ImageWithoutPixelDataShowsUnsupportedImageTypeWithItsReasonAndNoOverlay)
{
    Window window(300, 120);
    KastorinTest::ImageRecipe recipe;
    recipe.withPixelData = false;
    auto cell = CellShowing(KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)}));
    auto overlay = std::make_shared<SquareOverlay>();
    cell->AddOverlay(overlay);
    window.control->BindCell(cell);
    window.Show();
    ASSERT_TRUE(cell->GetImage());
    ASSERT_FALSE(cell->HasValidImage());
    ASSERT_EQ(cell->GetImage()->GetPixelDataProblem(), "No pixel data in the file");

    const QImage shot = window.control->grab().toImage();
    // The title, about 18 pixels high, centred; the reason on a line of its own below it.
    const LitBox title = LitPixels(shot, 0, 72);
    EXPECT_EQ(title.other, 0);
    ASSERT_GT(title.right, title.left);
    EXPECT_GT(title.right - title.left, 100);
    EXPECT_LT(title.bottom - title.top, 30);
    // For centred text the margins on both sides are equal: the left one is title.left and the
    // right one is 299 - title.right, as the last column is 299. A title from 90 to 209 would have
    // 90 on either side.
    EXPECT_NEAR(title.left, 299 - title.right, 3);
    // The sum of the top and bottom rows is twice the centre, and a box centred in the rows 0 to
    // 119 gives 119. A tolerance of 12 on the sum lets the centre be off by 6 rows.
    EXPECT_NEAR(title.top + title.bottom, 119, 12);
    const LitBox reason = LitPixels(shot, title.bottom + 1, 120);
    EXPECT_EQ(reason.other, 0);
    ASSERT_GT(reason.right, reason.left) << "no reason under the title";
    EXPECT_GT(reason.top, title.bottom + 2);
    EXPECT_NEAR(reason.left, 299 - reason.right, 3);
    EXPECT_EQ(overlay->draws, 0);

    // A cell without image is plain black.
    window.control->SetCell(std::make_shared<PagedCell>());
    const QImage black = window.control->grab().toImage();
    for (int y = 0; y < 120; y += 7)
        for (int x = 0; x < 300; x += 7)
            ASSERT_EQ(black.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
}

// A shot's lit pixels of the rows [fromY, toY), cut to their box.
QImage LitCrop(const QImage& shot, int fromY, int toY)
{
    const LitBox box = LitPixels(shot, fromY, toY);
    if (box.right < box.left)
        return QImage();
    return shot.copy(box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1);
}

// The window of `cell`, `width` wide, draws `reason` under the title, on a line of its own across
// its width as the window draws it.
void ExpectReasonUnderTheTitle(const std::shared_ptr<TDCell>& cell, const std::string& reason, int width = 600)
{
    const int height = 120;
    Window window(width, height);
    window.control->BindCell(cell);
    window.Show();
    const QImage shot = window.control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const LitBox title = LitPixels(shot, 0, height / 2 + 10);
    ASSERT_GT(title.right, title.left);

    const QFont font = CCellControl::ReasonFont();
    const QFontMetrics metrics(font);
    // As wide as the window, so that centring puts the glyphs at the same horizontal offset in
    // both images, and in the same format, so that the comparison is of colours alone.
    QImage line(width, metrics.height(), QImage::Format_RGB32);
    line.fill(Qt::black);
    {
        // The painter ends with this block, so the drawing is finished before `line` is read.
        QPainter painter(&line);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, width, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromStdString(reason));
    }
    const QImage drawn = LitCrop(shot, title.bottom + 1, height);
    ASSERT_FALSE(drawn.isNull()) << "no reason under the title";
    EXPECT_EQ(drawn, LitCrop(line, 0, line.height()));
}

// Adds nothing to the base; it gives the parameterised test a suite name of its own, under which
// the list of files is instantiated further down.
class CellReasons : public ::testing::TestWithParam<KastorinTest::PixellessFile>
{
};

// Whatever left an image without pixels, its cell draws the image's reason under the title.
TEST_P(CellReasons, TheCellSaysWhyItsImageHasNoPixels)
{
    const KastorinTest::PixellessFile& file = GetParam();
    const auto image = KastorinTest::MakeImage(file.bytes());
    // These checks establish that the image itself reports the expected reason. A failure after
    // them therefore lies in what the window draws and not in how the file was read.
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetPixelData(), nullptr);
    ASSERT_EQ(image->GetPixelDataProblem(), file.reason);
    ExpectReasonUnderTheTitle(CellShowing(KastorinTest::MakeSeries({image})), file.reason);
}

// Paged to the one frame of an object that has no pixels, the cell draws that frame's reason,
// which names the frame.
TEST(CellReasonsOfFrames, TheCellSaysWhyItsFrameHasNoPixels)
{
    const KastorinTest::FileWithABadFrame file = KastorinTest::RleFramesWithABadOne();
    const auto image = KastorinTest::MakeImage(file.bytes);
    ASSERT_NE(image, nullptr);
    // The first frame has pixels, so the object as a whole can be read. What is missing shows only
    // after paging to the bad frame, and the reason drawn must be that of the frame then shown.
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    auto cell = CellShowing(KastorinTest::MakeSeries({image}));
    cell->SetImageIndex(file.bad);
    ASSERT_EQ(cell->GetImage()->GetFrameIndex(), file.bad);
    ASSERT_EQ(cell->GetImage()->GetPixelData(), nullptr);
    ExpectReasonUnderTheTitle(cell, file.reason, 800);
}

// An image whose pixels were refused for want of memory is no image the viewer cannot read: its
// cell says that memory is short, what the pixels need, and the refusal's reason.
TEST(CellReasonsOfMemory, TheCellSaysThatMemoryIsShortAndWhatThePixelsNeed)
{
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 256;
    recipe.rampStep = 1;
    const std::vector<unsigned char> bytes = KastorinTest::WriterFor(recipe).WriteMemory();
    // What the images of earlier tests still hold stays; what this file holds is measured.
    QevDatapackage::PixelBudget& budget = QevDatapackage::PixelBudget::Instance();
    const std::uint64_t before = budget.HeldBytes();
    // The image lives only inside this lambda: what it holds is read while it exists, and it is
    // let go on return, so the second reading of the same bytes starts from `before` again. A
    // failed reading gives 0, which the next ASSERT catches.
    const std::uint64_t held = [&] {
        const auto image = KastorinTest::MakeImage(bytes);
        return image && image->GetPixelData() ? budget.HeldBytes() - before : 0;
    }();
    ASSERT_GT(held, bytes.size()) << "its pixels, where they lie in the file's bytes, and its dataset";
    // Declared outside the block so that the image outlives the memory setting, and is looked at
    // and drawn after that object is gone.
    std::shared_ptr<QevDatapackage::QevDicomImage> refused;
    {
        // Room for its dataset beside what is held, and for half its pixels.
        const KastorinTest::ProcessMemoryForTest memory(2 * (before + held - bytes.size() / 2));
        // With nothing held before, 300 held by the image and 200 bytes of pixels, the setting is
        // 2 * (300 - 100) = 400. Half of that, 200, is the room meant above: 100 for the dataset
        // and 100 for pixels that need 200, so the image is made but its pixels are refused.
        refused = KastorinTest::MakeImage(bytes);
    }
    ASSERT_NE(refused, nullptr);
    ASSERT_EQ(refused->GetPixelData(), nullptr);
    ASSERT_EQ(refused->GetRefusedPixelBytes(), bytes.size());
    const std::string need = "Its pixels need " + QevDatapackage::MegabytesText(bytes.size());
    // rfind with a start of 0 can match only at the beginning, so this asks whether the text
    // starts with these words; what follows the number is left open.
    ASSERT_EQ(refused->GetPixelDataProblem().rfind("Pixel data of " + std::to_string(bytes.size()), 0), 0u);

    // Cuts the title alone out of a window of its own: the first scan finds its last row, and the
    // + 1 turns that inclusive row into the exclusive end LitCrop expects.
    const auto titleOf = [](const std::shared_ptr<QevDatapackage::QevDicomImage>& image) {
        Window window(600, 120);
        window.control->BindCell(CellShowing(KastorinTest::MakeSeries({image})));
        window.Show();
        const QImage shot = window.control->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return LitCrop(shot, 0, LitPixels(shot, 0, 72).bottom + 1);
    };
    KastorinTest::ImageRecipe unreadable;
    unreadable.withPixelData = false;
    EXPECT_NE(titleOf(refused), titleOf(KastorinTest::MakeImage(unreadable))) << "it says Unsupported Image Type";

    // Under the title, what the pixels need, then why.
    Window window(600, 120);
    window.control->BindCell(CellShowing(KastorinTest::MakeSeries({refused})));
    window.Show();
    const QImage shot = window.control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const LitBox title = LitPixels(shot, 0, 72);
    const QFontMetrics metrics(CCellControl::ReasonFont());
    // Both lines go into one image at the spacing of the font's height, so the comparison at the
    // end covers the distance between them as well as their texts.
    QImage lines(600, 2 * metrics.height(), QImage::Format_RGB32);
    lines.fill(Qt::black);
    {
        QPainter painter(&lines);
        painter.setFont(CCellControl::ReasonFont());
        painter.setPen(Qt::white);
        int top = 0;
        for (const std::string& line : {need, refused->GetPixelDataProblem()})
        {
            // Each text is shortened to 600 - 8 = 592 pixels before it is drawn, so a long refusal
            // ends in an ellipsis in the expected picture and the window has to cut it at the same
            // place.
            const QRect box(0, top, 600, metrics.height());
            painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                             metrics.elidedText(QString::fromStdString(line), Qt::ElideRight, 600 - 8));
            top += metrics.height();
        }
    }
    const QImage drawn = LitCrop(shot, title.bottom + 1, 120);
    ASSERT_FALSE(drawn.isNull()) << "no reason under the title";
    EXPECT_EQ(drawn, LitCrop(lines, 0, lines.height()));
}

// The name of each file becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Causes, CellReasons, ::testing::ValuesIn(KastorinTest::PixellessFiles()),
                         [](const auto& info) { return info.param.name; });

// A window that was only given a cell resizes the scene's buffer and leaves the rendering to
// others; a bound one has a finished frame as soon as the resize returns. No event loop turn
// stands between the resize and the checks, so a render that was merely posted would fail here.
TEST(CCellControlPaint, ResizeRendersABoundCellAtOnceAndOnlyResizesAnUnboundOne)
{
    for (bool bound : {true, false})
    {
        SCOPED_TRACE(bound ? "bound" : "unbound");
        Window window(40, 30);
        auto cell = CellShowing({"ct/ct_small.dcm"});
        if (bound)
            window.control->BindCell(cell);
        else
            window.control->SetCell(cell);
        window.Show();
        window.control->resize(81, 57); // synchronous for a shown window
        int w = 0, h = 0;
        cell->GetScene()->GetSize(w, h);
        EXPECT_EQ(w, 81);
        EXPECT_EQ(h, 57);
        const std::vector<unsigned char> frame = FrontBuffer(cell, 81, 57);
        ASSERT_FALSE(frame.empty());
        int opaque = 0;
        // Byte 3 of each group of four is alpha. All 81 * 57 = 4617 pixels must be opaque in the
        // bound case and none in the other.
        for (std::size_t i = 3; i < frame.size(); i += 4)
            opaque += frame[i] == 255;
        // Rendered pixels carry alpha 255; a resized, unrendered buffer is all zero.
        EXPECT_EQ(opaque, bound ? 81 * 57 : 0);
    }
}

TEST(CCellControlPaint, ImageDelegatePostsARedrawThatRepaintsAndSyncsTheScrollBar)
{
    TestFrame frame;
    frame.resize(120, 100);
    auto* panel = new CellPanel(&frame);
    panel->setGeometry(0, 0, 120, 100);
    auto cell = std::make_shared<PagedCell>();
    cell->count = 10;
    cell->index = 6;
    panel->GetCellControl()->SetCell(cell);
    frame.show();
    QCoreApplication::processEvents();

    // The delegate gets the window's message handle and not a pointer to the control, which is
    // what lets it outlive the panel deleted at the end of this test.
    ImageDelegate delegate(panel->GetCellControl()->GetMessageHandle());
    // Giving the control its cell has not touched the bar yet. It stays at 0 until the posted
    // redraw is handled, and then shows the last index of 10 images, 9.
    EXPECT_EQ(panel->GetScrollBar()->GetMaximum(), 0.0);
    delegate.Update(0);
    EXPECT_EQ(panel->GetScrollBar()->GetMaximum(), 0.0); // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->GetScrollBar()->GetMaximum(), 9.0);
    EXPECT_EQ(panel->GetScrollBar()->GetPosition(), 6.0);

    // A window that is gone receives nothing; a delegate without window posts nothing.
    delete panel;
    delegate.Update(0);
    ImageDelegate().Update(0);
    QCoreApplication::processEvents();
}

TEST(CCellControlPaint, RenderThreadFramesReachTheWindow)
{
    Window window(32, 32);
    auto cell = CellShowing({"ct/ct_small.dcm"});
    window.control->BindCell(cell);
    window.Show();
    auto delegate = std::dynamic_pointer_cast<ImageDelegate>(cell->GetImageDelegate());
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->GetCellWindow(), window.control->GetMessageHandle());
    ASSERT_EQ(cell->GetScene()->GetObservers().size(), 1u);

    KastorinTest::PaintCounter counter;
    window.control->installEventFilter(&counter);
    cell->GetScene()->Render(true);
    // The frame's message, then the paint it asked for.
    for (int turn = 0; turn < 10 && counter.paints == 0; ++turn)
        QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);

    // Unbinding must take the observer off the scene again; otherwise a later frame would still be
    // announced to a window that no longer shows the cell.
    window.control->UnbindCell();
    EXPECT_FALSE(window.control->GetCell());
    EXPECT_TRUE(cell->GetScene()->GetObservers().empty());
}

// A burst of frames and repaint requests, as a loading series brings, is one message and one
// paint; once the window took the message, the next frame posts again.
TEST(CCellControlPaint, ABurstOfFramesIsOneMessageAndOnePaint)
{
    Window window(32, 32);
    auto cell = CellShowing({"ct/ct_small.dcm"});
    window.control->BindCell(cell);
    window.Show();
    QCoreApplication::processEvents();
    auto delegate = std::dynamic_pointer_cast<ImageDelegate>(cell->GetImageDelegate());
    ASSERT_TRUE(delegate);
    KastorinTest::PaintCounter counter;
    window.control->installEventFilter(&counter);
    RedrawMessageCounter messages;
    const auto settle = [] {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    };

    // The two arguments alternate so that both kinds of update fall into the same burst and must
    // share one message.
    for (int frame = 0; frame < 50; ++frame)
        delegate->Update(frame % 2 == 0 ? 0 : -1);
    settle();
    EXPECT_EQ(messages.count, 1);
    EXPECT_EQ(counter.paints, 1);
    // The counters are not reset, so 2 means one more message and one more paint for the frame and
    // the repaint request together. A mark that was not cleared when the first message was taken
    // would leave both at 1.
    delegate->Update(0);
    cell->Repaint();
    settle();
    EXPECT_EQ(messages.count, 2);
    EXPECT_EQ(counter.paints, 2);
}

// What asks the window for a paint (a mouse handler, a frame's message) is answered on the event
// loop's next turn, by one paint however often it asked: a paint at once would also flush every
// other window waiting for its merged paint.
TEST(CCellControlPaint, RedrawsPaintOnceOnTheNextTurn)
{
    Window window(32, 32);
    window.control->SetCell(std::make_shared<PagedCell>());
    window.Show();
    // Works off the paints that come from showing the window, so that the counter starts with none
    // waiting.
    QCoreApplication::processEvents();
    KastorinTest::PaintCounter counter;
    window.control->installEventFilter(&counter);

    for (int ask = 0; ask < 20; ++ask)
        window.control->Redraw();
    EXPECT_EQ(counter.paints, 0) << "painted before the event loop's turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

TEST(CCellControlActive, DeactivationDeselectsTheCellsGraphics)
{
    Window window;
    auto cell = std::make_shared<PagedCell>();
    auto overlay = std::make_shared<CellTest::FakeOverlay>(2);
    auto graphic = std::make_shared<CellTest::FakeGraphic>(0, 0, 5, 5);
    overlay->AddGraphic(graphic);
    cell->AddOverlay(overlay);
    window.control->SetCell(cell);

    graphic->selected = true;
    // SetActive tells whether the state changed. The graphic is selected beforehand to show that a
    // call without a change has no side effect either; deselecting belongs to the step from active
    // to inactive.
    EXPECT_FALSE(window.control->SetActive(false)); // not active: nothing, nothing deselected
    EXPECT_TRUE(graphic->selected);
    EXPECT_TRUE(window.control->SetActive(true));
    EXPECT_FALSE(window.control->SetActive(true));
    EXPECT_TRUE(window.control->SetActive(false));
    EXPECT_FALSE(graphic->selected);
    EXPECT_FALSE(window.control->IsActive());
}

namespace
{
std::shared_ptr<QevDatapackage::QevDicomPackage> PackageOf(const std::shared_ptr<QevDatapackage::QevDicomImage>& image)
{
    auto package = std::make_shared<QevDatapackage::QevDicomPackage>();
    package->AddImages({image}, nullptr);
    return package;
}

// Writes each field as a 32-bit length, lowest byte first, followed by the text: 3 becomes 03 00
// 00 00 and -5 becomes FB FF FF FF. The length is given apart from the text and is not compared
// with it, so that a record can claim more than it holds.
QByteArray LengthPrefixed(std::initializer_list<std::pair<std::int32_t, std::string>> fields)
{
    QByteArray out;
    for (const auto& [length, text] : fields)
    {
        const auto raw = static_cast<std::uint32_t>(length);
        for (int shift = 0; shift < 32; shift += 8)
            out.append(static_cast<char>((raw >> shift) & 0xFF));
        out.append(text.data(), static_cast<qsizetype>(text.size()));
    }
    return out;
}
} // namespace

TEST(CCellDropTarget, OpensADroppedSeriesAndRefusesEverythingElse)
{
    const auto image = KastorinTest::LoadTestImage("ct/ct_small.dcm");
    ASSERT_TRUE(image);
    const std::string patient = image->GetPatientID(), study = image->GetStudyInstanceUID(),
                      series = image->GetSeriesInstanceUID();
    const int p = static_cast<int>(patient.size()), s = static_cast<int>(study.size());

    struct Case
    {
        const char* name;
        const char* mimeType;
        QByteArray data;
        bool opened;
    };
    // A record holds patient, study and series in that order, each after a length of four bytes.
    // The last case keeps p + s + 10 bytes: the first two fields take 4 + p + 4 + s = p + s + 8,
    // so only two of the four bytes of the third length are left. The case with s + 40 claims 40
    // bytes more than follow.
    const std::vector<Case> cases = {
        {"a series record", SeriesDragRecord::kMimeType, SeriesDragRecord::Write(patient, study, series), true},
        {"texts end at a zero byte", SeriesDragRecord::kMimeType,
         SeriesDragRecord::Write(patient + std::string(1, '\0') + "junk", study, series), true},
        {"plain text from another program", "text/plain", SeriesDragRecord::Write(patient, study, series), false},
        {"unknown patient", SeriesDragRecord::kMimeType, SeriesDragRecord::Write("nobody", study, series), false},
        {"unknown study: the broken third field is never read", SeriesDragRecord::kMimeType,
         LengthPrefixed({{p, patient}, {3, "1.2"}, {-5, ""}}), false},
        {"unknown series", SeriesDragRecord::kMimeType, SeriesDragRecord::Write(patient, study, "1.2.3"), false},
        {"a length that runs past the data", SeriesDragRecord::kMimeType,
         LengthPrefixed({{p, patient}, {s + 40, study}}), false},
        {"a negative length", SeriesDragRecord::kMimeType, LengthPrefixed({{-1, patient}}), false},
        {"a record cut inside a length", SeriesDragRecord::kMimeType,
         SeriesDragRecord::Write(patient, study, series).left(p + s + 10), false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Window window;
        window.frame.package = PackageOf(image);
        auto cell = std::make_shared<PagedCell>();
        window.control->SetCell(cell);
        // The events below keep a pointer to this object and do not copy it, so it has to live
        // until both have been sent.
        QMimeData data;
        data.setData(test.mimeType, test.data);

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.control, &enter);
        // Entering is decided by the type alone. A broken record of the right type is welcomed
        // here and refused only when it is dropped.
        EXPECT_EQ(enter.isAccepted(), std::string(test.mimeType) == SeriesDragRecord::kMimeType);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent straight to the control, so the drop arrives even where entering was refused; the
        // drop handler has to check the type itself.
        QCoreApplication::sendEvent(window.control, &drop);
        EXPECT_EQ(drop.isAccepted(), test.opened);
        ASSERT_EQ(window.frame.opened.size(), test.opened ? 1u : 0u);
        if (test.opened)
        {
            EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
            EXPECT_EQ(window.frame.opened.front().first, cell);
            // Compares the pointers: the frame must get the very series the package owns. Note
            // that GetSeries takes the identifiers in the reverse order of the record.
            EXPECT_EQ(window.frame.opened.front().second, window.frame.package->GetSeries(series, study, patient));
        }
    }

    // Files and folders from the desktop are not taken: they go on to the frame.
    Window window;
    window.frame.package = PackageOf(image);
    window.control->SetCell(std::make_shared<PagedCell>());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/series")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.control, &enter);
    EXPECT_FALSE(enter.isAccepted());

    // Without a data package nothing opens.
    window.frame.package.reset();
    QMimeData record;
    record.setData(SeriesDragRecord::kMimeType, SeriesDragRecord::Write(patient, study, series));
    // The record is the one that opened the series in the first case, so the missing package is
    // the only reason left for nothing to open.
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &record, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.control, &drop);
    EXPECT_TRUE(window.frame.opened.empty());
}
