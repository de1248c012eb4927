// Measurements copied, cut and pasted through the clipboard between cells, dropped files and
// folders, and the paging keys, in a main window with the viewer's own 2D workflow control.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "cells/TDCell.h"
#include "cells/ViewerPanel.h"
#include "cells/testsupport/CommaDecimalLocale.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/GraphicObjectBaseFactory.h"
#include "scene/SceneBase.h"
#include "shell/GraphicsClipboard.h"
#include "shell/MainFrm.h"
#include "shell/tests/LoadingTestSupport.h"
#include "workflow/WorkFlow2DControl.h"

using namespace LoadingTest;
using VornDicomArithmetic::Vector2D;

namespace
{
using Graphics = std::vector<std::shared_ptr<IGraphicObject>>;

// A main window of its own with two 2D cells side by side: the left one shows five 64 x 64 images
// (instances 1 to 5), the right one two 48 x 32 images of another series (instances 7 and 8).
class TwoCellWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterGraphicClasses(); // as the application does at start-up
        auto control = std::make_shared<WorkFlow2DControl>();
        control->Init();
        frame = new CMainFrame;
        frame->SetWorkFlowControl(control);
        ASSERT_TRUE(frame->LoadFrame());
        frame->resize(1000, 700);
        frame->SetLayout(1, 2);
        frame->show();
        QCoreApplication::processEvents();

        ImageRecipe a = StudyImage();
        a.rows = a.columns = 64;
        ImageRecipe b = a;
        b.seriesUID = a.studyUID + ".2";
        b.rows = 48;
        b.columns = 32;
        package->AddImages(MakeImages(a, 1, 5), nullptr);
        package->AddImages(MakeImages(b, 7, 8), nullptr);
        left = package->FindSeries(a.seriesUID);
        right = package->FindSeries(b.seriesUID);
        ASSERT_TRUE(left && right);
        frame->OpenSeriesInCell(Cell(0), left);
        frame->OpenSeriesInCell(Cell(1), right);
        VornDicomScene::SceneBase::WaitForRenderThread();
        Activate(0);
    }
    void TearDown() override { delete frame; }

    CCellControl* Window(int k) const { return frame->GetViewerPanel()->GetCellPanels()[k]->GetCellControl(); }
    std::shared_ptr<TDCell> Cell(int k) const { return std::dynamic_pointer_cast<TDCell>(Window(k)->GetCell()); }
    std::shared_ptr<IGraphicOverlay> Measurements(int k) const { return Cell(k)->GetOverlay(OverlayGraphic); }
    void Activate(int k) { frame->SetActiveCellControl(Window(k)); }
    // Paints the cell as its window does; graphics save the points of their last paint.
    void Paint(int k) const { Window(k)->grab(); }

    std::shared_ptr<DynamicLineGraphic> DrawLine(int k, Vector2D from, Vector2D to, bool selected)
    {
        auto line = std::make_shared<DynamicLineGraphic>();
        Measurements(k)->AddGraphic(line);
        line->AddPoint(from);
        line->ReleasePoint(to);
        line->SetFinished(true);
        line->SetSelected(selected);
        Paint(k);
        return line;
    }
    static std::vector<Vector2D> ScreenPoints(const std::shared_ptr<IGraphicObject>& graphic)
    {
        const auto line = std::dynamic_pointer_cast<DynamicLineGraphic>(graphic);
        return line ? line->GetShape()->GetScreenPoints() : std::vector<Vector2D>();
    }
    // Where a client point of the left cell lands in the right one: same place relative to the
    // centre, scaled by the smaller side.
    Vector2D LeftToRight(Vector2D p) const
    {
        int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        Cell(0)->GetScene()->GetSize(w0, h0);
        Cell(1)->GetScene()->GetSize(w1, h1);
        const double scale = double(std::min(w1, h1)) / std::min(w0, h0);
        return Vector2D((p.x - w0 / 2.0) * scale + w1 / 2.0, (p.y - h0 / 2.0) * scale + h1 / 2.0);
    }
    static void SetClipboard(const QByteArray& block)
    {
        auto* data = new QMimeData;
        data->setData(GraphicsClipboard::MimeType(), block);
        QApplication::clipboard()->setMimeData(data);
    }
    static QByteArray ClipboardBlock()
    {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data ? data->data(GraphicsClipboard::MimeType()) : QByteArray();
    }
    QAction* Accelerator(const QKeySequence& key) const
    {
        for (QAction* action : frame->actions())
            if (action->shortcuts().contains(key))
                return action;
        return nullptr;
    }

    std::shared_ptr<QevDatapackage::QevDicomPackage> package = std::make_shared<QevDatapackage::QevDicomPackage>();
    QPointer<CMainFrame> frame;
    SeriesPtr left;
    SeriesPtr right;
};

// The locale writes decimal commas here: the clipboard's numbers must not follow it.
TEST_F(TwoCellWindow, CopyingTwoAndPastingTwiceIntoAnotherImageAddsFourInOrder)
{
    const KastorinTest::CommaDecimalLocale german;
    ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps.sh";
    Window(0)->ScrollToImage(2);
    const auto first = DrawLine(0, {100.5, 120}, {260.25, 180}, true);
    const auto skipped = DrawLine(0, {110, 300}, {200, 300}, false);
    const auto second = DrawLine(0, {300, 150.75}, {320, 400}, true);

    // Ctrl+C: the clipboard holds the length line, then exactly that many bytes of XML.
    QAction* copy = Accelerator(QKeySequence(Qt::CTRL | Qt::Key_C));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    const QByteArray block = ClipboardBlock();
    const int newline = block.indexOf('\n');
    ASSERT_GT(newline, 0);
    EXPECT_EQ(block.left(newline).toInt(), block.size() - newline - 1);
    EXPECT_TRUE(block.mid(newline + 1).startsWith("<GraphicList>")) << block.toStdString();
    EXPECT_FALSE(block.contains(',')) << block.toStdString();
    EXPECT_EQ(Measurements(0)->GetGraphics(), (Graphics{first, skipped, second})); // copying keeps them

    // Ctrl+V twice into the other cell, which shows an image of another size and number.
    Activate(1);
    QAction* paste = Accelerator(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    paste->trigger();
    Paint(1);
    const Graphics pasted = Measurements(1)->GetGraphics();
    ASSERT_EQ(pasted.size(), 4u);
    const int number = Cell(1)->GetImage()->GetInstanceNumber();
    ASSERT_EQ(number, 7);
    for (std::size_t k = 0; k < pasted.size(); ++k)
    {
        const auto line = std::dynamic_pointer_cast<DynamicLineGraphic>(pasted[k]);
        ASSERT_NE(line, nullptr) << k;
        EXPECT_TRUE(line->IsDrawn()) << k;
        EXPECT_FALSE(line->IsFinished()) << k;
        for (const auto& p : line->GetShape()->GetImagePoints())
            EXPECT_EQ(p.z, number) << k; // on the image the target cell shows
        const auto& source = (k % 2 == 0 ? first : second)->GetShape()->GetScreenPoints();
        const auto points = ScreenPoints(line);
        ASSERT_EQ(points.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
        {
            EXPECT_NEAR(points[i].x, LeftToRight(source[i]).x, 1e-6) << k << " " << i;
            EXPECT_NEAR(points[i].y, LeftToRight(source[i]).y, 1e-6) << k << " " << i;
        }
        EXPECT_TRUE(line->GetShape()->GetResults().count(Cell(1)->GetImage())) << k; // measured there
    }
    EXPECT_EQ(Measurements(1)->GetGraphics().size(), 4u);
}

TEST_F(TwoCellWindow, CutRemovesExactlyTheGraphicsItWrote)
{
    const auto kept = DrawLine(0, {100, 100}, {200, 100}, false);
    const auto cut = DrawLine(0, {100, 200}, {200, 250}, true);
    // Selected, but a line without points cannot be written: it stays.
    auto empty = std::make_shared<DynamicLineGraphic>();
    Measurements(0)->AddGraphic(empty);
    empty->SetSelected(true);

    QAction* cutKey = Accelerator(QKeySequence(Qt::CTRL | Qt::Key_X));
    ASSERT_NE(cutKey, nullptr);
    cutKey->trigger();
    EXPECT_EQ(Measurements(0)->GetGraphics(), (Graphics{kept, empty}));

    Activate(1);
    EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE));
    ASSERT_EQ(Measurements(1)->GetGraphics().size(), 1u);
    Paint(1);
    const auto points = ScreenPoints(Measurements(1)->GetGraphics()[0]);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[1].x, LeftToRight({200, 250}).x, 1e-6);
}

// Del, Ctrl+X and Ctrl+C take nothing the user cannot see: a selection left on an image paged
// away from stays out of the clipboard and in the cell, and is taken once its image is shown again.
TEST_F(TwoCellWindow, DeleteCutAndCopyLeaveASelectionOnAnotherImage)
{
    QAction* del = Accelerator(QKeySequence(Qt::Key_Delete));
    QAction* cut = Accelerator(QKeySequence(Qt::CTRL | Qt::Key_X));
    QAction* copy = Accelerator(QKeySequence(Qt::CTRL | Qt::Key_C));
    ASSERT_TRUE(del && cut && copy);
    Window(0)->ScrollToImage(2);
    const auto line = DrawLine(0, {100, 120}, {260, 180}, true);
    Window(0)->ScrollToImage(3);
    const auto shown = DrawLine(0, {50, 300}, {200, 320}, false);
    Paint(0);
    SetClipboard("sentinel");
    del->trigger();
    cut->trigger();
    copy->trigger();
    EXPECT_EQ(Measurements(0)->GetGraphics(), (Graphics{line, shown}));
    EXPECT_EQ(ClipboardBlock(), "sentinel");

    // With one selected on the image shown, the copy holds that one alone.
    shown->SetSelected(true);
    copy->trigger();
    const std::string copied = GraphicsClipboard::ReadBlock(ClipboardBlock());
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(copied.data(), copied.size()), tinyxml2::XML_SUCCESS) << copied;
    int written = 0;
    for (const tinyxml2::XMLElement* graphic = document.RootElement()->FirstChildElement(); graphic;
         graphic = graphic->NextSiblingElement())
        ++written;
    EXPECT_EQ(written, 1) << copied;
    shown->SetSelected(false);

    Window(0)->ScrollToImage(2);
    Paint(0);
    cut->trigger();
    EXPECT_EQ(Measurements(0)->GetGraphics(), (Graphics{shown}));
    EXPECT_TRUE(ClipboardBlock().contains("DynamicLineGraphic")) << ClipboardBlock().toStdString();
}

// Pasted copies are the selection: Del takes them, not the original they were copied from.
TEST_F(TwoCellWindow, AfterAPasteDeleteTakesOnlyThePastedCopies)
{
    QAction* copy = Accelerator(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction* paste = Accelerator(QKeySequence(Qt::CTRL | Qt::Key_V));
    QAction* del = Accelerator(QKeySequence(Qt::Key_Delete));
    ASSERT_TRUE(copy && paste && del);
    Window(0)->ScrollToImage(2);
    const auto original = DrawLine(0, {100, 120}, {260, 180}, true);
    copy->trigger();
    Window(0)->ScrollToImage(3);
    const auto there = DrawLine(0, {50, 300}, {200, 320}, true); // selected on the image pasted on
    paste->trigger();
    Paint(0);
    const Graphics all = Measurements(0)->GetGraphics();
    ASSERT_EQ(all.size(), 3u);
    const auto pasted = all.back();
    EXPECT_TRUE(pasted->IsSelected());
    EXPECT_FALSE(original->IsSelected());
    EXPECT_FALSE(there->IsSelected());

    del->trigger();
    EXPECT_EQ(Measurements(0)->GetGraphics(), (Graphics{original, there}));
    Window(0)->ScrollToImage(2);
    Paint(0);
    del->trigger();
    EXPECT_EQ(Measurements(0)->GetGraphics(), (Graphics{original, there}));
}

TEST_F(TwoCellWindow, NothingToCopyLeavesTheClipboardAsItWas)
{
    SetClipboard("sentinel");
    DrawLine(0, {100, 100}, {200, 100}, false);
    EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_COPY)); // nothing selected
    EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_CUT));
    EXPECT_EQ(ClipboardBlock(), "sentinel");
    EXPECT_EQ(Measurements(0)->GetGraphics().size(), 1u);

    // Without an image in the active cell nothing is copied, though the line could be written.
    Cell(0)->SetSeries(nullptr);
    const auto line = DrawLine(0, {100, 100}, {200, 100}, true);
    line->GetShape()->UpdateScreenPoints(); // not painted off an image
    tinyxml2::XMLDocument scratch;
    ASSERT_TRUE(line->SaveXml(&scratch));
    EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_COPY));
    EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_CUT));
    EXPECT_EQ(ClipboardBlock(), "sentinel");
    // ... nor pasted.
    SetClipboard(GraphicsClipboard::MakeBlock(
        "<GraphicList><GraphicObjectBase GraphicObjectClass=\"LineGraphic\"><PointList><Point X=\"0.5\" "
        "Y=\"0.5\"/></PointList></GraphicObjectBase></GraphicList>"));
    EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE));
    EXPECT_EQ(Measurements(0)->GetGraphics().size(), 1u);
}

// Whatever the block holds, a paste adds what it can read and nothing else, and never reads
// beyond the block.
TEST_F(TwoCellWindow, PasteTakesWhatTheBlockHoldsAndSkipsWhatItCannotRead)
{
    const KastorinTest::CommaDecimalLocale german;
    ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps.sh";
    DrawLine(0, {100, 100}, {200, 150}, true);
    DrawLine(0, {120, 300}, {220, 330}, true);
    std::string xml;
    frame->GraphicsToXml(xml, true);
    ASSERT_FALSE(xml.empty());
    const QByteArray text = QByteArray::fromStdString(xml);
    const QByteArray length = QByteArray::number(text.size());

    QByteArray otherRoot = text;
    otherRoot.replace("GraphicList", "Measurements");
    const auto replaceFirst = [](QByteArray s, const QByteArray& from, const QByteArray& to) {
        return s.replace(s.indexOf(from), from.size(), to);
    };
    const QByteArray unknown = replaceFirst(text, "\"DynamicLineGraphic\"", "\"dynamiclinegraphic\"");
    const QByteArray noClass = replaceFirst(text, "GraphicObjectClass=\"DynamicLineGraphic\"", "Other=\"x\"");
    const QByteArray half = text.left(text.size() / 2);

    struct Case
    {
        const char* name;
        QByteArray block;
        std::size_t added;
    };
    const Case cases[] = {
        {"exact", length + "\n" + text, 2},
        {"trailing bytes", length + "\n" + text + QByteArray(4000, '\0') + "<junk/>", 2},
        {"another root", QByteArray::number(otherRoot.size()) + "\n" + otherRoot, 2},
        {"one class unknown", QByteArray::number(unknown.size()) + "\n" + unknown, 1},
        {"one without class", QByteArray::number(noClass.size()) + "\n" + noClass, 1},
        {"length beyond the block", "1000000\n" + text, 2},
        {"length beyond any number", "99999999999999999999999\n" + text, 2},
        {"length cuts the text", QByteArray::number(text.size() / 2) + "\n" + text, 0},
        {"negative length", "-" + length + "\n" + text, 0},
        {"no length", "\n" + text, 0},
        {"length not a number", "abc\n" + text, 0},
        {"length line only", length, 0},
        {"empty", "", 0},
        {"half a document", length + "\n" + half, 0},
    };
    Activate(1);
    for (const Case& c : cases)
    {
        Measurements(1)->ClearGraphics();
        SetClipboard(c.block);
        EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE)) << c.name;
        EXPECT_EQ(Measurements(1)->GetGraphics().size(), c.added) << c.name;
    }

    // A graphic the factory does not make is skipped, the others still pasted.
    Measurements(1)->ClearGraphics();
    const std::string crossHair = "<GraphicObjectBase GraphicObjectClass=\"CrossHairGraphic\"/>";
    EXPECT_EQ(frame->GraphicsFromXml(std::string(xml).insert(xml.find("<GraphicObjectBase"), crossHair)), 2);
    EXPECT_EQ(Measurements(1)->GetGraphics().size(), 2u);

    // Plain text on the clipboard is not a block of graphics.
    Measurements(1)->ClearGraphics();
    QApplication::clipboard()->setText(QString::fromStdString(length.toStdString() + "\n" + xml));
    EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_PASTE));
    EXPECT_TRUE(Measurements(1)->GetGraphics().empty());
}

TEST(GraphicsClipboardBlockTest, LengthIsHeldToTheBytesThere)
{
    EXPECT_EQ(GraphicsClipboard::MakeBlock("<a/>"), "4\n<a/>");
    EXPECT_EQ(GraphicsClipboard::MakeBlock(""), "0\n");
    struct Case
    {
        QByteArray block;
        std::string text;
    };
    const Case cases[] = {
        {"4\n<a/>", "<a/>"},
        {"2\n<a/>", "<a"},
        {"9\n<a/>", "<a/>"},
        {" +4xyz\n<a/>\n", "<a/>"},
        {"-4\n<a/>", ""},
        {"4", ""},
        {"", ""},
        {"x\n<a/>", ""},
        {"0\n<a/>", ""},
        {QByteArray("4\n<a/>\0\0", 8), "<a/>"},
        {"18446744073709551616\n<a/>", "<a/>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsClipboard::ReadBlock(c.block), c.text) << c.block.toStdString();
}

TEST_F(TwoCellWindow, PagingKeysMoveTheActiveCellOneImage)
{
    Window(0)->ScrollToImage(2);
    struct Step
    {
        Qt::Key key;
        int index;
    };
    const Step steps[] = {
        {Qt::Key_PageDown, 3}, {Qt::Key_Down, 4}, {Qt::Key_Right, 4}, // the last image: it stays
        {Qt::Key_PageUp, 3},   {Qt::Key_Up, 2},   {Qt::Key_Left, 1},  {Qt::Key_Left, 0}, {Qt::Key_PageUp, 0},
    };
    for (const Step& step : steps)
    {
        QAction* action = Accelerator(QKeySequence(step.key));
        ASSERT_NE(action, nullptr) << step.key;
        action->trigger();
        EXPECT_EQ(Cell(0)->GetImageIndex(), step.index) << QKeySequence(step.key).toString().toStdString();
    }
    EXPECT_EQ(Cell(1)->GetImageIndex(), 0); // only the active cell pages
}

// Dropped files and folders open in addition to what is loaded; their paths arrive whole.
TEST(DroppedFilesTest, FoldersAndFilesOpenWithAppendAndLongPathsWhole)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe a = StudyImage();
    ImageRecipe b = a;
    b.seriesUID = a.studyUID + ".2";
    ImageRecipe c = a;
    c.seriesUID = a.studyUID + ".3";
    ASSERT_TRUE(WriteImageFile(a, folder.File("a/IM1")));
    ASSERT_TRUE(WriteImageFile(b, folder.File("b/IM1")));
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(40, 'f');
    const std::string longFile = folder.File(deep + "/IM1");
    ASSERT_GT(longFile.size(), 300u);
    ASSERT_TRUE(WriteImageFile(c, longFile));

    LoadingApp app;
    app.forwardLoads = true;
    ASSERT_TRUE(app.Start(false));
    CMainFrame* main = app.Main();
    const auto idle = [&] { return !main->IsScanning() && !main->GetLoadingSeries(); };
    ASSERT_TRUE(app.LoadFolderOrFiles({folder.Path() + "a"}, false));
    ASSERT_TRUE(WaitFor(idle));
    ASSERT_EQ(app.GetDicomPackage()->GetAllSeries().size(), 1u);

    // Files dragged over a cell window go on to the frame.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.Path() + "b")),
                  QUrl::fromLocalFile(QString::fromStdString(longFile)), QUrl("https://example.invalid/x")});
    CCellControl* window = main->GetViewerPanel()->GetCellPanels().front()->GetCellControl();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());

    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main, &drop);
    ASSERT_EQ(app.loads.size(), 2u);
    EXPECT_TRUE(app.loads[1].append);
    EXPECT_EQ(app.loads[1].paths, (std::vector<std::string>{folder.Path() + "b", longFile}));
    ASSERT_TRUE(WaitFor([&] { return idle() && app.GetDicomPackage()->GetAllSeries().size() == 3u; }));
    for (const ImageRecipe& r : {a, b, c})
        EXPECT_NE(app.GetDicomPackage()->FindSeries(r.seriesUID), nullptr) << r.seriesUID;

    // A drop without local files opens nothing.
    QMimeData web;
    web.setUrls({QUrl("https://example.invalid/y")});
    QDropEvent nothing(QPointF(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main, &nothing);
    EXPECT_EQ(app.loads.size(), 2u);
}

} // namespace
