// The factory re-creates every saved measurement class by name, and each class round-trips through
// its XML form with its points, flags and result, also where the locale writes a decimal comma.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "cells/testsupport/CommaDecimalLocale.h"
#include "graphics/AttachableGraphicBase.h"
#include "graphics/CompositeGraphicBase.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/GraphicObjectBaseFactory.h"
#include "graphics/LineGraphic.h"
#include "graphics/tests/GraphicTestSupport.h"
#include "graphics/tests/RegionTestSupport.h"

using KastorinTest::ImageRecipe;
using VornDicomArithmetic::Vector2D;

namespace
{

// Enters points as separate clicks, press and release at the same place, for shapes that are built
// corner by corner.
void Clicks(DynamicGraphicBase& g, const std::vector<Vector2D>& points)
{
    for (const Vector2D& p : points)
    {
        g.AddPoint(p);
        g.ReleasePoint(p);
    }
}

// One saved class with the gesture that builds it. The gesture takes the common base, so a bare
// shape and its composite share it.
struct ClassCase
{
    const char* name;
    const char* shapeName; ///< the nested shape's class; the name itself for a bare shape
    std::size_t points;    ///< points in the saved form
    std::function<void(DynamicGraphicBase&)> build;
};

// Found by GoogleTest through the namespace of ClassCase; without it a failing case would be
// printed as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.name;
}

// The one list of saved classes: it feeds the round-trip test and is also compared with the
// factory's keys. A newly registered class needs a row here, or the comparison fails.
std::vector<ClassCase> Cases()
{
    const auto angle = [](DynamicGraphicBase& g) { Clicks(g, {{100, 100}, {200, 100}, {100, 20}}); };
    // One drag along an axis is enough; the ellipse is saved with four points, not with the three
    // positions given here.
    const auto ellipse = [](DynamicGraphicBase& g) {
        g.AddPoint({100, 150});
        g.MovePoint({150, 150});
        g.ReleasePoint({200, 150});
    };
    // The fractional coordinates bring decimals into the gesture, which matters under a locale
    // that writes them with a comma.
    const auto lens = [](DynamicGraphicBase& g) {
        g.AddPoint({120.5, 130.25});
        g.ReleasePoint({120.5, 130.25});
    };
    const auto line = [](DynamicGraphicBase& g) {
        g.AddPoint({40.25, 50});
        g.MovePoint({100, 60});
        g.ReleasePoint({180.75, 90.5});
    };
    // Three clicked corners, then a finish at the position of the last one. The saved form has
    // four points.
    const auto polygon = [](DynamicGraphicBase& g) {
        Clicks(g, {{100, 100}, {200, 100}, {200, 180}});
        g.FinishPoints({200, 180});
    };
    // Two opposite corners; the saved form holds all four.
    const auto rectangle = [](DynamicGraphicBase& g) {
        g.AddPoint({100, 100});
        g.ReleasePoint({200, 180});
    };
    return {
        {"AngleGraphic", "AngleGraphic", 3, angle},
        {"DynamicAngleGraphic", "AngleGraphic", 3, angle},
        {"EllipseGraphic", "EllipseGraphic", 4, ellipse},
        {"DynamicEllipseGraphic", "EllipseGraphic", 4, ellipse},
        {"PixelLensGraphic", "PixelLensGraphic", 1, lens},
        {"DynamicPixelLensGraphic", "PixelLensGraphic", 1, lens},
        {"LineGraphic", "LineGraphic", 2, line},
        {"DynamicLineGraphic", "LineGraphic", 2, line},
        {"PolygonGraphic", "PolygonGraphic", 4, polygon},
        {"DynamicPolygonGraphic", "PolygonGraphic", 4, polygon},
        {"RectangleGraphic", "RectangleGraphic", 4, rectangle},
        {"DynamicRectangleGraphic", "RectangleGraphic", 4, rectangle},
    };
}

// The measured part: the shape of a composite, else the graphic itself.
std::shared_ptr<DynamicGraphicBase> ShapeOf(const std::shared_ptr<GraphicObjectBase>& graphic)
{
    if (const auto composite = std::dynamic_pointer_cast<CompositeGraphicBase>(graphic))
        return composite->GetShape();
    return std::dynamic_pointer_cast<DynamicGraphicBase>(graphic);
}

// Names come in document order, so comparing the list checks the order of the attributes as well
// as that there are no extra ones.
std::vector<std::string> AttributeNames(const tinyxml2::XMLElement* element)
{
    std::vector<std::string> names;
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        names.emplace_back(a->Name());
    return names;
}

class GraphicClasses : public ::testing::TestWithParam<ClassCase>
{
protected:
    void SetUp() override
    {
        // Needed before the factory can create anything by name. Calling it again for the next
        // case does no harm.
        RegisterGraphicClasses();
        ImageRecipe recipe;
        recipe.rows = recipe.columns = 128;
        recipe.position->z = 1;
        // The value changes with both column and row, so a shape restored at a slightly wrong
        // place is likely to give another result. A flat image would hide that.
        recipe.pixelAt = [](int column, int row) { return column + 3 * row; };
        series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
    }

    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
};

TEST_P(GraphicClasses, RoundTripThroughTheirXmlWithPointsFlagsAndResult)
{
    const ClassCase& c = GetParam();
    // Stays in force until the end of the test, so writing, printing, parsing and loading all run
    // under the decimal comma.
    const KastorinTest::CommaDecimalLocale german;
    // Without the locale the check for commas would pass without testing anything, so its absence
    // is a failure, not a skip.
    ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps.sh";
    // Wrapping one side in a string compares the text of the names; two plain pointers would
    // compare addresses. Equal names mean a bare shape.
    const bool composite = c.name != std::string(c.shapeName);
    GraphicObjectBaseFactory* factory = GraphicObjectBaseFactory::GetInstance();

    // A new object of the class with its defaults.
    const std::shared_ptr<GraphicObjectBase> graphic = factory->Create(c.name);
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->GetClassName(), c.name);
    EXPECT_EQ(std::dynamic_pointer_cast<CompositeGraphicBase>(graphic) != nullptr, composite);
    const auto shape = ShapeOf(graphic);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetClassName(), c.shapeName);
    EXPECT_TRUE(shape->GetImagePoints().empty());
    EXPECT_FALSE(shape->IsFinished());
    EXPECT_TRUE(graphic->IsVisible());
    EXPECT_TRUE(graphic->IsHitTestEnabled());
    EXPECT_EQ(graphic->GetOwner(), nullptr);
    // Holds only if the factory hands out an object owned by a shared pointer; otherwise
    // shared_from_this would throw.
    EXPECT_EQ(graphic.get(), graphic->shared_from_this().get());

    const auto cell = GraphicTest::MakeCell(series, 256, 256);
    // The graphic gets its owner before any point, in the same order as for the copy further down.
    GraphicTest::MeasurementsOf(cell)->AddGraphic(graphic);
    c.build(*std::static_pointer_cast<DynamicGraphicBase>(graphic));
    std::static_pointer_cast<DynamicGraphicBase>(graphic)->SetFinished(true);
    GraphicTest::PaintOverlays(cell); // the saved points are those of the last paint
    // Both flags are written and read either way: hidden composites, bare shapes not hit-tested.
    const bool odd = !composite;
    graphic->SetVisible(odd);
    graphic->SetHitTestEnabled(!odd);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("GraphicList");
    document.InsertEndChild(root);
    ASSERT_TRUE(graphic->SaveXml(root));
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const std::string text = printer.CStr();
    // No name or value in the saved form contains a comma of its own, so a single one anywhere
    // would be a decimal comma.
    EXPECT_EQ(text.find(','), std::string::npos) << text; // numbers with a decimal point

    const tinyxml2::XMLElement* element = root->FirstChildElement();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->NextSiblingElement(), nullptr);
    EXPECT_STREQ(element->Name(), "GraphicObjectBase");
    // For a bare shape the outer element carries flags and points itself; for a composite they sit
    // one level deeper.
    const tinyxml2::XMLElement* shapeElement = element;
    if (composite)
    {
        // The composite writes its class name and nothing else. Its flags are stored with the
        // nested shape.
        EXPECT_EQ(AttributeNames(element), std::vector<std::string>{"GraphicObjectClass"});
        EXPECT_STREQ(element->Attribute("GraphicObjectClass"), c.name);
        shapeElement = element->FirstChildElement();
        ASSERT_NE(shapeElement, nullptr);
        EXPECT_EQ(shapeElement->NextSiblingElement(), nullptr);
        EXPECT_STREQ(shapeElement->Name(), "GraphicObjectBase");
    }
    EXPECT_EQ(AttributeNames(shapeElement), (std::vector<std::string>{"GraphicObjectClass", "Visible", "HitTest"}));
    EXPECT_STREQ(shapeElement->Attribute("GraphicObjectClass"), c.shapeName);
    EXPECT_STREQ(shapeElement->Attribute("Visible"), odd ? "true" : "false");
    EXPECT_STREQ(shapeElement->Attribute("HitTest"), odd ? "false" : "true");
    const tinyxml2::XMLElement* list = shapeElement->FirstChildElement("PointList");
    ASSERT_NE(list, nullptr);
    std::size_t points = 0;
    // Walks over children of any name, so a stray element is reported by the name check and also
    // upsets the count.
    for (const tinyxml2::XMLElement* p = list->FirstChildElement(); p; p = p->NextSiblingElement())
    {
        EXPECT_STREQ(p->Name(), "Point");
        EXPECT_EQ(AttributeNames(p), (std::vector<std::string>{"X", "Y"}));
        ++points;
    }
    EXPECT_EQ(points, c.points);

    // Read back from the printed text into another cell of the same size.
    tinyxml2::XMLDocument parsed;
    ASSERT_EQ(parsed.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* saved = parsed.FirstChildElement("GraphicList")->FirstChildElement();
    // The class name comes from the saved element, the way a reader without knowledge of the case
    // would choose the class.
    const std::shared_ptr<GraphicObjectBase> copy = factory->Create(saved->Attribute("GraphicObjectClass"));
    ASSERT_NE(copy, nullptr);
    const auto other = GraphicTest::MakeCell(series, 256, 256);
    // The copy joins the other cell's measurements before it loads its points, as the original did
    // before it was built.
    GraphicTest::MeasurementsOf(other)->AddGraphic(copy);
    ASSERT_TRUE(copy->LoadXml(saved));
    EXPECT_EQ(copy->GetClassName(), c.name);
    EXPECT_EQ(copy->IsVisible(), odd);
    EXPECT_EQ(copy->IsHitTestEnabled(), !odd);
    const auto copyShape = ShapeOf(copy);
    EXPECT_FALSE(copyShape->IsFinished()); // pasted graphics stay in the selected colour
    // The sizes must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(copyShape->GetImagePoints().size(), shape->GetImagePoints().size());
    for (std::size_t k = 0; k < shape->GetImagePoints().size(); ++k)
    {
        const auto& a = shape->GetImagePoints()[k];
        const auto& b = copyShape->GetImagePoints()[k];
        // The values x and y went through text and a conversion between view and image, so a tiny
        // difference is allowed; z must be identical.
        EXPECT_NEAR(a.x, b.x, 1e-12) << k;
        EXPECT_NEAR(a.y, b.y, 1e-12) << k;
        EXPECT_EQ(a.z, b.z) << k;
    }
    // Each shape is evaluated on its own cell. The original must be valid, since two invalid
    // results would agree without proving anything.
    const ROIResult original = RegionTest::ResultOn(*shape, *cell);
    const ROIResult pasted = RegionTest::ResultOn(*copyShape, *other);
    EXPECT_TRUE(original.valid);
    EXPECT_EQ(pasted.type, original.type);
    EXPECT_EQ(pasted.valid, original.valid);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(pasted.values[k], original.values[k], 1e-9) << k;
}

// The class names serve as test names; they are unique and consist of letters only, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(Registered, GraphicClasses, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the twelve, by their exact names; the first registration of a name stays.
TEST(GraphicFactoryTest, HoldsExactlyTheTwelveClassesByExactName)
{
    RegisterGraphicClasses();
    RegisterGraphicClasses(); // a second call changes nothing
    GraphicObjectBaseFactory* factory = GraphicObjectBaseFactory::GetInstance();
    EXPECT_EQ(factory, GraphicObjectBaseFactory::GetInstance());
    std::vector<std::string> names;
    for (const ClassCase& c : Cases())
        names.emplace_back(c.name);
    // The keys are expected in sorted order, so the names are sorted too. The comparison fails for
    // a missing class as well as for an extra one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(factory->GetKeys(), names);

    // A composite from the factory already has both parts: a line without points and a docked
    // label.
    const auto line = std::dynamic_pointer_cast<DynamicLineGraphic>(factory->Create("DynamicLineGraphic"));
    ASSERT_NE(line, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<LineGraphic>(line->GetShape()), nullptr);
    EXPECT_TRUE(line->GetShape()->GetImagePoints().empty());
    EXPECT_TRUE(line->GetLabel()->IsDocked());
    // Near misses: other case, empty, the XML element's name, a class that is not registered, and
    // a trailing space. Each has to give null, so names are neither trimmed nor folded.
    for (const char* unknown :
         {"dynamiclinegraphic", "", "GraphicObjectBase", "CrossHairGraphic", "DynamicLineGraphic "})
        EXPECT_EQ(factory->Create(unknown), nullptr) << unknown;
}

TEST(GraphicFactoryTest, FirstRegistrationOfANameStaysAndUnregisterRemovesOnce)
{
    // A separate factory object, so that registering and removing leaves the shared one untouched
    // for other tests.
    ObjectFactory<GraphicObjectBase, std::string> factory;
    // The return type is spelled out so that both lambdas have the same signature, that of a
    // function returning the base class.
    const auto line = []() -> std::shared_ptr<GraphicObjectBase> { return std::make_shared<LineGraphic>(); };
    const auto composite = []() -> std::shared_ptr<GraphicObjectBase> {
        return std::make_shared<DynamicLineGraphic>();
    };
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer.
    EXPECT_TRUE(factory.Register("Line", +line));
    EXPECT_FALSE(factory.Register("Line", +composite));
    EXPECT_FALSE(factory.Register("Nothing", nullptr));
    // Still a LineGraphic: the refused second registration did not replace the first creator. A
    // null creator is refused as well.
    EXPECT_EQ(factory.Create("Line")->GetClassName(), "LineGraphic");
    EXPECT_TRUE(factory.Unregister("Line"));
    EXPECT_FALSE(factory.Unregister("Line"));
    EXPECT_EQ(factory.Create("Line"), nullptr);
}

// The nested shape's class name is not compared on reading; a composite without a nested element,
// or a shape without a point list, does not load.
TEST(GraphicFactoryTest, CompositeLoadsAnyNestedShapeElementAndNeedsOne)
{
    RegisterGraphicClasses();
    ImageRecipe recipe;
    recipe.rows = recipe.columns = 64;
    const auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
    // The view is wider than high, so the expected points tell which side scales the saved
    // fractions.
    const auto cell = GraphicTest::MakeCell(series, 600, 400);
    tinyxml2::XMLDocument document;
    // Three composites: the first nests an ellipse element with two points, the second nests
    // nothing, and the third nests a shape without a point list. Only the first loads.
    ASSERT_EQ(document.Parse("<GraphicList>"
                             "<GraphicObjectBase GraphicObjectClass=\"DynamicLineGraphic\">"
                             "<GraphicObjectBase GraphicObjectClass=\"EllipseGraphic\" Visible=\"0\">"
                             "<PointList><Point X=\"0.5\" Y=\"0.5\"/><Point X=\"0.75\" Y=\"0.5\"/></PointList>"
                             "</GraphicObjectBase></GraphicObjectBase>"
                             "<GraphicObjectBase GraphicObjectClass=\"DynamicLineGraphic\"/>"
                             "<GraphicObjectBase GraphicObjectClass=\"DynamicLineGraphic\">"
                             "<GraphicObjectBase GraphicObjectClass=\"LineGraphic\"/></GraphicObjectBase>"
                             "</GraphicList>"),
              tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* first = document.RootElement()->FirstChildElement();
    std::vector<bool> loaded;
    std::shared_ptr<DynamicLineGraphic> line;
    for (const tinyxml2::XMLElement* e = first; e; e = e->NextSiblingElement())
    {
        auto g = std::dynamic_pointer_cast<DynamicLineGraphic>(
            GraphicObjectBaseFactory::GetInstance()->Create(e->Attribute("GraphicObjectClass")));
        ASSERT_NE(g, nullptr);
        GraphicTest::MeasurementsOf(cell)->AddGraphic(g);
        loaded.push_back(g->LoadXml(e));
        // Keeps the first composite, the one that loads, for the checks after the loop.
        if (!line)
            line = g;
    }
    EXPECT_EQ(loaded, (std::vector<bool>{true, false, false}));
    // The text 0 is read as false, although saving writes true and false. HitTest is absent from
    // the element and keeps its default, true.
    EXPECT_FALSE(line->IsVisible());
    EXPECT_TRUE(line->IsHitTestEnabled());
    // Nothing is painted in this test, so the screen points are computed from the loaded ones on
    // request.
    line->GetShape()->UpdateScreenPoints();
    // In a 600 x 400 view: the centre and half the smaller side (100 pixels) right of it.
    const auto& points = line->GetShape()->GetScreenPoints();
    // A fraction is measured from the centre in units of the smaller side: 300 + (0.75 - 0.5) *
    // 400 = 400. Scaling by the width would give 450. The count of two also shows that the points
    // of the ellipse element were taken over as they stood.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x, 300, 1e-9);
    EXPECT_NEAR(points[0].y, 200, 1e-9);
    EXPECT_NEAR(points[1].x, 400, 1e-9);
    EXPECT_NEAR(points[1].y, 200, 1e-9);
}

} // namespace
