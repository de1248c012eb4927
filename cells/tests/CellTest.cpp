/*
 * Pins down the behaviour that cells inherit from the base class: defaults, actions and overlays,
 * interaction, the image delegate, tag texts, reference lines, and picking and dragging graphics.
 * Most tests build a cell around a scene that draws nothing and an image the test can swap, then
 * put fake overlays and graphics into it. Mouse calls go to the cell, which finds the graphic hit,
 * changes it and leaves the outcome in its selection info. Their return value tells whether the
 * event was taken or is left for the tool action, so the tests check both that value and the
 * selection info.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cells/Cell.h"
#include "cells/CellPseudoTag.h"
#include "cells/GraphicSelectionInfo.h"
#include "cells/IAction.h"
#include "cells/MouseButtonKey.h"
#include "cells/OverlayType.h"
#include "cells/tests/CellTestSupport.h"
#include "dicomdata/testsupport/TestImages.h"
#include "foundation/IObserver.h"
#include "scene/SceneBase.h"

using CellTest::FakeGraphic;
using CellTest::FakeOverlay;

namespace
{

// A scene that draws nothing and counts how often it is asked for its level of detail.
class CountingScene : public VornDicomScene::SceneBase
{
public:
    bool SetColorTable(const unsigned char*) override { return true; }
    const unsigned char* GetColorTable() const override { return nullptr; }
    bool SetWindow(const double&, const double&) override { return true; }
    bool GetWindow(double&, double&) const override { return false; }
    // The result differs on each call, 11 first and 12 next, so a test can tell a fresh value from
    // one that was kept.
    int ComputeLevelOfDetail() override { return 10 + ++computed; }
    int computed = 0;

protected:
    bool Render_i() override { return true; }
};

// A base cell with a scene and, optionally, an image; everything else is the base behaviour.
class SceneCell : public Cell
{
public:
    // The scene member has its initializer run before this body, so it already exists here. The
    // base pointer and the typed member share one scene, which lets tests read the counter without
    // a cast.
    SceneCell()
    {
        m_scene = scene;
        m_scene->Resize(200, 100);
    }
    ImagePtr GetImage() const override { return image; }
    void SetPixelValueText(const std::string& text) { m_pixelValueText = text; }

    std::shared_ptr<CountingScene> scene = std::make_shared<CountingScene>();
    ImagePtr image;
};

class NullAction : public IAction
{
public:
    void OnMouseDown(const CellMouseEvent&) override {}
    void OnMouseMove(const CellMouseEvent&) override {}
    void OnMouseUp(const CellMouseEvent&) override {}
    void OnMouseLeave(const CellMouseEvent&) override {}
    void OnDoubleClick(const CellMouseEvent&) override {}
};

class NullObserver : public VornDicomCommon::IObserver
{
public:
    void Update(int) override {}
};

// Records the codes of the updates it hears.
class RecordingObserver : public VornDicomCommon::IObserver
{
public:
    void Update(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

// Returns the text even when the query fails, so callers must look at ok. The checks inside hold
// for failures too: prefix, suffix and format have to come back as they went in.
std::string AskText(const Cell& cell, std::uint16_t group, std::uint16_t element, bool& ok)
{
    std::string text = "untouched", prefix, suffix, format = "%s";
    ok = cell.GetTagText(group, element, text, prefix, suffix, format);
    EXPECT_TRUE(prefix.empty());
    EXPECT_TRUE(suffix.empty());
    EXPECT_EQ(format, "%s");
    return text;
}

} // namespace

TEST(CellBase, NewCellIsEmptyAndAnswersTheBaseDefaults)
{
    auto cell = std::make_shared<Cell>();
    EXPECT_EQ(cell->m_index, -1);
    EXPECT_TRUE(cell->GetPixelValueText().empty());
    EXPECT_TRUE(cell->GetOverlays().empty());
    ASSERT_NE(cell->GetSelectionInfo(), nullptr);
    // Walks the key values as consecutive integers from MouseNone to MouseHover, so a key added
    // outside that range would not be covered.
    for (int key = MouseNone; key <= MouseHover; ++key)
        EXPECT_EQ(cell->GetAction(key), nullptr);
    EXPECT_EQ(cell->GetImageCount(), 0);
    EXPECT_EQ(cell->GetImageIndex(), 0);
    EXPECT_EQ(cell->GetColorTable(), nullptr);
    VornDicomArithmetic::Vector3D up, left;
    EXPECT_FALSE(cell->GetViewOrientation(up, left));
    double x = 0, y = 0;
    EXPECT_FALSE(cell->GetPixelSpacing(x, y));
    EXPECT_FALSE(cell->UpdatePixelValueText(1, 1));
    EXPECT_FALSE(cell->IsInteractiveMode());
    EXPECT_FALSE(cell->HasValidImage());
    // Arbitrary starting values: a cell without a scene must leave the output arguments alone
    // rather than zero them.
    double width = 7, center = 8;
    cell->GetWindowLevel(width, center);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(center, 8);
    // The shared observers' view operations leave a base cell alone.
    VornDicomArithmetic::Vector2D first(3, 4), second(5, 6);
    EXPECT_FALSE(cell->GetScreenAxes(first, second));
    EXPECT_EQ(first.x, 3);
    EXPECT_FALSE(cell->RotateScreenAxisTo(VornDicomArithmetic::Vector2D(0, 1)));
    std::array<VornDicomArithmetic::Vector3D, 4> corners{};
    EXPECT_FALSE(cell->GetViewCornersInPatient(corners));
    EXPECT_EQ(cell->GetImageCentre().x, 0);
    const auto other = std::make_shared<Cell>();
    EXPECT_FALSE(cell->SynchronizeSlice(other));
    EXPECT_FALSE(cell->SynchronizeView(other));
    EXPECT_FALSE(cell->SynchronizeWindowLevel(other));
    // Without a scene the routing still works and nothing takes the events.
    EXPECT_FALSE(cell->OnGraphicButtonDown(1, 1));
    EXPECT_FALSE(cell->OnGraphicMouseMove(1, 1));
    EXPECT_FALSE(cell->OnGraphicButtonUp(1, 1));
}

TEST(CellBase, ActionsAndOverlaysByKeyAndType)
{
    auto cell = std::make_shared<Cell>();
    auto first = std::make_shared<NullAction>();
    auto second = std::make_shared<NullAction>();
    cell->SetAction(MouseLeft, first);
    // A key holds one action, so the second call replaces the first instead of adding to it.
    cell->SetAction(MouseLeft, second);
    EXPECT_EQ(cell->GetAction(MouseLeft), second);
    EXPECT_EQ(cell->GetAction(MouseRight), nullptr);

    auto measurementsA = std::make_shared<FakeOverlay>(OverlayGraphic);
    auto measurementsB = std::make_shared<FakeOverlay>(OverlayGraphic);
    auto text = std::make_shared<FakeOverlay>(OverlayImageText);
    cell->AddOverlay(measurementsA);
    cell->AddOverlay(text);
    cell->AddOverlay(measurementsB);
    // With two overlays of the same type the one added first is returned, though the list keeps
    // both, hence the size of 3.
    EXPECT_EQ(cell->GetOverlay(OverlayGraphic), measurementsA);
    EXPECT_EQ(cell->GetOverlay(OverlayImageText), text);
    EXPECT_EQ(cell->GetOverlay(OverlayNone), nullptr);
    EXPECT_EQ(cell->GetOverlays().size(), 3u);
    // The overlay knows its cell, weakly.
    EXPECT_EQ(measurementsB->GetCell(), cell);
    std::weak_ptr<Cell> weak = cell;
    // This drops the only strong reference to the cell. If an overlay held its cell strongly, the
    // two would keep each other alive and the weak pointer would not expire.
    cell.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(measurementsB->GetCell(), nullptr);
}

// The level is computed on the change from idle to interactive, not on every call. Switching on
// twice gives one computation and level 11; switching off and on again gives the second and level
// 12.
TEST(CellBase, LevelOfDetailIsComputedWhenInteractionStarts)
{
    auto cell = std::make_shared<SceneCell>();
    cell->SetInteractiveMode(true);
    EXPECT_TRUE(cell->IsInteractiveMode());
    EXPECT_EQ(cell->scene->GetLevelOfDetail(), 11);
    cell->SetInteractiveMode(true);
    EXPECT_EQ(cell->scene->computed, 1);
    cell->SetInteractiveMode(false);
    EXPECT_FALSE(cell->IsInteractiveMode());
    EXPECT_EQ(cell->scene->GetLevelOfDetail(), 11); // kept when interaction ends
    cell->SetInteractiveMode(true);
    EXPECT_EQ(cell->scene->computed, 2);
    EXPECT_EQ(cell->scene->GetLevelOfDetail(), 12);
}

TEST(CellBase, ImageDelegateIsTheSceneOnlyObserver)
{
    auto cell = std::make_shared<SceneCell>();
    // An observer attached directly to the scene, past the cell, must also be gone once a delegate
    // is set. A later delegate likewise replaces the earlier one instead of joining it.
    cell->scene->Attach(std::make_shared<NullObserver>());
    auto delegate = std::make_shared<NullObserver>();
    cell->SetImageDelegate(delegate);
    ASSERT_EQ(cell->scene->GetObservers().size(), 1u);
    EXPECT_EQ(cell->scene->GetObservers()[0], delegate);
    EXPECT_EQ(cell->GetImageDelegate(), delegate);

    auto other = std::make_shared<NullObserver>();
    cell->SetImageDelegate(other);
    ASSERT_EQ(cell->scene->GetObservers().size(), 1u);
    EXPECT_EQ(cell->scene->GetObservers()[0], other);

    cell->DetachImageDelegate();
    EXPECT_TRUE(cell->scene->GetObservers().empty());
    EXPECT_EQ(cell->GetImageDelegate(), nullptr);
}

// A graphic must be visible and on the current image to go with either of the two narrower
// commands. Deleting the selection does not need the drawn flag, so graphic 0 goes although it was
// not drawn. Deleting the current image does need it, so only graphic 2 goes. The series and all
// commands ignore these flags here and empty the overlay.
TEST(CellBase, DeletingMeasurementsTakesWhatTheCommandNamesAndRepaintsWithoutRendering)
{
    // 0 selected, 1 selected but hidden, 2 drawn on the image shown, 3 neither, 4 selected and
    // drawn by the last paint but on another image now (the cell paged since).
    struct Case
    {
        CommandId which;
        // Indices of the graphics expected to survive, in the order they were added, since the
        // lists are compared element by element.
        std::vector<int> kept;
    };
    const Case cases[] = {{ID_DELETE_SELECTED, {1, 2, 3, 4}},
                          {ID_DELETE_CURRENT_IMAGE, {0, 1, 3, 4}},
                          {ID_DELETE_CURRENT_SERIES, {}},
                          {ID_DELETE_ALL, {}}};
    for (const Case& c : cases)
    {
        auto cell = std::make_shared<SceneCell>();
        auto measurements = std::make_shared<FakeOverlay>(OverlayGraphic);
        cell->AddOverlay(measurements);
        std::vector<std::shared_ptr<IGraphicObject>> graphics;
        for (int k = 0; k < 5; ++k)
        {
            auto graphic = std::make_shared<FakeGraphic>(0, 0, 10, 10);
            // Selected are 0, 1 and 4; visible are all but 1; drawn are 1, 2 and 4; on the image
            // are all but 4. The rectangles are identical because position plays no part in
            // deleting.
            graphic->selected = k < 2 || k == 4;
            graphic->visible = k != 1;
            graphic->drawn = k == 1 || k == 2 || k == 4;
            graphic->onImage = k != 4;
            measurements->AddGraphic(graphic);
            graphics.push_back(graphic);
        }
        auto delegate = std::make_shared<RecordingObserver>();
        cell->SetImageDelegate(delegate);

        EXPECT_TRUE(cell->DeleteGraphics(c.which)) << c.which;
        std::vector<std::shared_ptr<IGraphicObject>> kept;
        for (int k : c.kept)
            kept.push_back(graphics[k]);
        EXPECT_EQ(measurements->GetGraphics(), kept) << c.which;
        // Exactly one update may reach the delegate, whatever the number of graphics removed.
        EXPECT_EQ(delegate->codes, std::vector<int>{-1}) << c.which;
    }

    // Without measurements nothing happens, and a cell without window repaints nothing.
    auto bare = std::make_shared<SceneCell>();
    auto delegate = std::make_shared<RecordingObserver>();
    bare->SetImageDelegate(delegate);
    EXPECT_FALSE(bare->DeleteGraphics(ID_DELETE_ALL));
    EXPECT_TRUE(delegate->codes.empty());
    bare->DetachImageDelegate();
    bare->Repaint();
    EXPECT_TRUE(delegate->codes.empty());
}

// The readout is served through the pseudo tag query, which needs an image even though the text is
// stored in the cell. Clearing returns true only if there was text to remove, so a caller can skip
// a needless repaint.
TEST(CellBase, ReadoutClearsOnceAndIsAnsweredAsStatisticInfo)
{
    auto cell = std::make_shared<SceneCell>();
    bool ok = true;
    AskText(*cell, CellPseudoTag::kGroup, CellPseudoTag::kStatisticInfo, ok);
    EXPECT_FALSE(ok) << "no image";

    cell->image = KastorinTest::MakeImage(KastorinTest::ImageRecipe());
    ASSERT_NE(cell->image, nullptr);
    EXPECT_EQ(AskText(*cell, CellPseudoTag::kGroup, CellPseudoTag::kStatisticInfo, ok), "");
    EXPECT_TRUE(ok) << "an empty readout is still an answer";

    cell->SetPixelValueText("X: 1 Y: 2 Val: 3");
    EXPECT_EQ(AskText(*cell, CellPseudoTag::kGroup, CellPseudoTag::kStatisticInfo, ok), "X: 1 Y: 2 Val: 3");
    EXPECT_TRUE(cell->ClearPixelValueText());
    EXPECT_TRUE(cell->GetPixelValueText().empty());
    EXPECT_FALSE(cell->ClearPixelValueText());
}

// The stored text of the age attribute and what the cell should show for it. The name becomes part
// of the test's name, so it may hold only letters, digits and underscores.
struct AgeCase
{
    const char* name;
    const char* stored;
    const char* shown;
};

class PatientAge : public ::testing::TestWithParam<AgeCase>
{
};

TEST_P(PatientAge, LeadingZerosAreDropped)
{
    auto cell = std::make_shared<SceneCell>();
    KastorinTest::ImageRecipe recipe;
    recipe.extra = {{{0x0010, 0x1010}, GetParam().stored}};
    cell->image = KastorinTest::MakeImage(recipe);
    ASSERT_NE(cell->image, nullptr);
    bool ok = false;
    EXPECT_EQ(AskText(*cell, 0x0010, 0x1010, ok), GetParam().shown);
    EXPECT_TRUE(ok);
}

// "000D" must keep one digit and becomes "0D". Text that does not start with a digit stays as it
// is, and so does the twenty-digit number, which is larger than a 64-bit integer can hold and so
// must not fail or wrap around.
INSTANTIATE_TEST_SUITE_P(Cell, PatientAge,
                         ::testing::Values(AgeCase{"Years", "045Y", "45Y"}, AgeCase{"Days", "000D", "0D"},
                                           AgeCase{"Weeks", "012W", "12W"}, AgeCase{"NoZeros", "100Y", "100Y"},
                                           AgeCase{"NotANumber", "Y045", "Y045"},
                                           AgeCase{"TooLong", "99999999999999999999Y", "99999999999999999999Y"}),
                         [](const ::testing::TestParamInfo<AgeCase>& info) { return std::string(info.param.name); });

TEST(CellBase, TagQueriesNeedAnImageAndAnswerOtherAttributesUnchanged)
{
    auto cell = std::make_shared<SceneCell>();
    bool ok = true;
    AskText(*cell, 0x0008, 0x0060, ok);
    EXPECT_FALSE(ok);

    KastorinTest::ImageRecipe recipe;
    // The description starts with zeros on purpose: dropping them is meant for the age attribute
    // alone, so "0045 body" must come back whole.
    recipe.extra = {{{0x0008, 0x103E}, "0045 body"}, {{0x0018, 0x0050}, "2.5"}, {{0x0008, 0x0022}, "20240131"}};
    cell->image = KastorinTest::MakeImage(recipe);
    EXPECT_EQ(AskText(*cell, 0x0008, 0x103E, ok), "0045 body");
    EXPECT_TRUE(ok);
    AskText(*cell, 0x0018, 0x1030, ok);
    EXPECT_FALSE(ok) << "absent attribute";

    std::string prefix, suffix, format;
    double value = 0;
    EXPECT_TRUE(cell->GetTagNumber(0x0018, 0x0050, value, prefix, suffix, format));
    EXPECT_DOUBLE_EQ(value, 2.5);
    std::tm date{};
    EXPECT_TRUE(cell->GetTagDate(0x0008, 0x0022, date, prefix, suffix, format));
    // std::tm counts years from 1900 and months from 0, so 2024 is 124 and January is 0.
    EXPECT_EQ(date.tm_year, 124);
    EXPECT_EQ(date.tm_mon, 0);
    EXPECT_EQ(date.tm_mday, 31);
}

TEST(CellBase, ReferenceLinesNeedAnImageAndAReferenceLineOverlayWithItsGraphic)
{
    auto cell = std::make_shared<SceneCell>();
    // The type number alone is not enough: this overlay carries the reference line type but is a
    // plain fake, so the cell must not treat it as one.
    auto plain = std::make_shared<FakeOverlay>(OverlayReferenceLine);
    cell->AddOverlay(plain);
    EXPECT_FALSE(cell->HasReferenceLineOverlay()) << "type 6 but not a reference-line overlay";

    auto lines = std::make_shared<CellTest::FakeReferenceLineOverlay>();
    auto other = std::make_shared<SceneCell>();
    other->AddOverlay(lines);
    EXPECT_TRUE(other->HasReferenceLineOverlay());
    EXPECT_FALSE(other->UpdateReferenceLines()) << "no image";
    EXPECT_EQ(lines->calls, 0);

    other->image = KastorinTest::MakeImage(KastorinTest::ImageRecipe());
    EXPECT_TRUE(other->UpdateReferenceLines());
    // The overlay's own result is passed on, so a false here still counts as a call. A missing
    // image or a missing graphic stops the update earlier, which is why the count stays at 0
    // before and at 2 afterwards.
    lines->result = false;
    EXPECT_FALSE(other->UpdateReferenceLines());
    EXPECT_EQ(lines->calls, 2);
    lines->hasGraphic = false;
    EXPECT_FALSE(other->UpdateReferenceLines());
    EXPECT_EQ(lines->calls, 2);
}

// Shared setup for the mouse tests: two rectangles that overlap from (30, 30) to (50, 50). A point
// such as (40, 40) is in both, (20, 20) only in the first and (150, 90) in neither.
class GraphicRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cell = std::make_shared<SceneCell>();
        measurements = std::make_shared<FakeOverlay>(OverlayGraphic);
        cell->AddOverlay(measurements);
        // Two overlapping graphics: the first added wins.
        first = std::make_shared<FakeGraphic>(10, 10, 50, 50);
        second = std::make_shared<FakeGraphic>(30, 30, 80, 80);
        measurements->AddGraphic(first);
        measurements->AddGraphic(second);
    }

    GraphicSelectionInfo& Selection() { return *cell->GetSelectionInfo(); }

    std::shared_ptr<SceneCell> cell;
    std::shared_ptr<FakeOverlay> measurements;
    std::shared_ptr<FakeGraphic> first, second;
};

TEST_F(GraphicRouting, PressSelectsOnlyTheFirstGraphicHit)
{
    // Set by hand so that the press has an earlier selection to clear.
    second->selected = true;
    EXPECT_TRUE(cell->OnGraphicButtonDown(40, 40));
    EXPECT_TRUE(first->selected);
    EXPECT_TRUE(first->moving);
    EXPECT_FALSE(second->selected);
    EXPECT_TRUE(Selection().IsChanged());
    EXPECT_TRUE(Selection().HasSelectedGraphic());
    EXPECT_EQ(Selection().GetCursorId(), 1600) << "the selected graphic's cursor for the body";
}

TEST_F(GraphicRouting, PressOnEmptySpaceDeselectsAndReportsAChangeOnlyWhenOneWasSelected)
{
    // The press is not taken, so it remains available to the tool. The changed flag is separate
    // from that: it is raised only if a selection was really removed.
    EXPECT_FALSE(cell->OnGraphicButtonDown(150, 90));
    EXPECT_FALSE(Selection().IsChanged());
    second->selected = true;
    EXPECT_FALSE(cell->OnGraphicButtonDown(150, 90));
    EXPECT_TRUE(Selection().IsChanged());
    EXPECT_FALSE(second->selected);
}

TEST_F(GraphicRouting, DragMovesTheBodyOrOneHandleAndTheGraphicStaysSelected)
{
    ASSERT_TRUE(cell->OnGraphicButtonDown(20, 20)); // body of the first
    EXPECT_TRUE(cell->OnGraphicMouseMove(25, 23));
    EXPECT_TRUE(Selection().IsChanged());
    // Each move is applied from the previous position, not from the press. The steps are (5, 3)
    // and (2, 0), so left goes 10, 15, 17 and top goes 10, 13, 13. Measuring from the press each
    // time would count the first step twice.
    EXPECT_TRUE(cell->OnGraphicMouseMove(27, 23));
    EXPECT_EQ(first->left, 17);
    EXPECT_EQ(first->top, 13);
    EXPECT_EQ(first->right, 57);
    EXPECT_EQ(first->bottom, 53);
    EXPECT_TRUE(cell->OnGraphicButtonUp(27, 23));
    EXPECT_TRUE(first->selected);
    EXPECT_FALSE(first->moving);
    // Releasing ends the drag in the selection info, while the graphic's own selected flag
    // remains. The two must not be confused: the first says what is being dragged, the second what
    // a delete command would take.
    EXPECT_FALSE(Selection().HasSelectedGraphic());
    EXPECT_FALSE(Selection().IsActive());
    EXPECT_FALSE(cell->OnGraphicButtonUp(27, 23)) << "nothing left to drop";

    // (30, 30) lies in both graphics: the first one added wins again.
    ASSERT_TRUE(cell->OnGraphicButtonDown(30, 30));
    EXPECT_TRUE(first->selected);
    EXPECT_FALSE(second->selected);
    cell->OnGraphicButtonUp(30, 30);
    // Handle 1 of the second graphic, with the first one out of the way.
    first->left = first->right = first->top = first->bottom = 500; // out of the way
    // The press is one pixel off the corner at (30, 30) and above the rectangle, so it is caught
    // by the handle's tolerance and not by the body.
    ASSERT_TRUE(cell->OnGraphicButtonDown(31, 29));
    EXPECT_EQ(Selection().GetHandle(), 1);
    EXPECT_EQ(Selection().GetCursorId(), 1601);
    cell->OnGraphicMouseMove(35, 29);
    // The handle moves by the mouse step of 4, from 30 to 34. It does not jump to the mouse at 35,
    // so the offset of the grab is kept.
    EXPECT_EQ(second->left, 34);
    EXPECT_EQ(second->right, 80) << "a handle moves only its point";
}

TEST_F(GraphicRouting, HoverIsClearedOnceWhenTheMouseLeavesTheGraphics)
{
    EXPECT_TRUE(cell->OnGraphicMouseMove(20, 20));
    EXPECT_TRUE(first->hovered);
    EXPECT_TRUE(Selection().HasHoverGraphic());
    EXPECT_EQ(Selection().GetCursorId(), 1600);
    // Leaving the graphic is still taken although nothing lies under the mouse, because the
    // highlight has to be removed. With no highlight left, the next move is refused.
    EXPECT_TRUE(cell->OnGraphicMouseMove(150, 90));
    EXPECT_FALSE(first->hovered);
    EXPECT_TRUE(Selection().IsChanged());
    EXPECT_EQ(Selection().GetCursorId(), IAction::kDefaultCursorId);
    EXPECT_FALSE(cell->OnGraphicMouseMove(151, 90)) << "the tool action gets this one";
}

TEST_F(GraphicRouting, RemovedGraphicsEndTheDragAndTheHighlightQuietly)
{
    ASSERT_TRUE(cell->OnGraphicButtonDown(20, 20));
    measurements->ClearGraphics();
    // The fixture's own pointers have to go as well, otherwise the graphics would outlive the
    // overlay's list and the drag would still have a target.
    first.reset();
    second.reset();
    EXPECT_FALSE(Selection().HasSelectedGraphic());
    EXPECT_TRUE(cell->OnGraphicMouseMove(30, 30)); // still pressed: the move is taken
    EXPECT_FALSE(Selection().IsChanged());
    EXPECT_EQ(Selection().GetCursorId(), IAction::kDefaultCursorId);
    // The press was taken, so its release is taken too, even with the graphic gone. Only then does
    // the selection info stop being active.
    EXPECT_TRUE(cell->OnGraphicButtonUp(30, 30));
    EXPECT_FALSE(Selection().IsActive());
}

// A hidden graphic keeps the drawn flag of its last paint, but a press must reach the tool.
TEST_F(GraphicRouting, HiddenGraphicsCannotBePicked)
{
    // Both have to be hidden, since (40, 40) lies in both and a visible one would be hit. The move
    // at the end checks that hovering skips them as well.
    first->visible = false;
    second->visible = false;
    EXPECT_FALSE(cell->OnGraphicButtonDown(40, 40));
    EXPECT_FALSE(first->selected);
    EXPECT_FALSE(first->moving);
    EXPECT_FALSE(cell->OnGraphicMouseMove(40, 40));
}
