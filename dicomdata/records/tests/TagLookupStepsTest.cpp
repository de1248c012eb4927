// What a record's attribute reads and tag lookups (the corner texts at every paint) cost the toolkit:
// a dataset whose lists count the steps of the toolkit's own lookups, which compare the elements
// of an item one by one from the first and take an item or element by its number by stepping over
// those before it.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomImage.h"

#include "dicomdata/testsupport/LargeDatasets.h"
#include "dicomdata/testsupport/TestImages.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

using QevDatapackage::QevDicomImage;

namespace
{

long long g_steps = 0;

// A search of the item compares each of its elements; taking element `num` steps over `num` of them.
template <class Item>
class Counting : public Item
{
public:
    using Item::Item;

    OFCondition search(const DcmTagKey& tag, DcmStack& stack, E_SearchMode mode, OFBool intoSub) override
    {
        g_steps += static_cast<long long>(this->card());
        return Item::search(tag, stack, mode, intoSub);
    }
    DcmElement* getElement(const unsigned long num) override
    {
        g_steps += static_cast<long long>(num);
        return Item::getElement(num);
    }
};

class CountingSequence : public DcmSequenceOfItems
{
public:
    using DcmSequenceOfItems::DcmSequenceOfItems;

    DcmItem* getItem(const unsigned long num) override
    {
        g_steps += static_cast<long long>(num);
        return DcmSequenceOfItems::getItem(num);
    }
};

// `from`'s elements into `to`, every item and sequence inside made counting.
void CopyCounting(DcmItem& from, DcmItem& to)
{
    for (DcmObject* object = from.nextInContainer(nullptr); object; object = from.nextInContainer(object))
    {
        auto* element = static_cast<DcmElement*>(object);
        if (element->ident() != EVR_SQ)
        {
            to.insert(static_cast<DcmElement*>(element->clone()));
            continue;
        }
        auto* sequence = new CountingSequence(element->getTag());
        auto* items = static_cast<DcmSequenceOfItems*>(element);
        for (DcmObject* item = items->nextInContainer(nullptr); item; item = items->nextInContainer(item))
        {
            auto* copy = new Counting<DcmItem>;
            CopyCounting(*static_cast<DcmItem*>(item), *copy);
            sequence->append(copy);
        }
        to.insert(sequence);
    }
}

struct Shape
{
    int privateElements;
    int frames;
    int shownFrame;
};

struct Costs
{
    long long reading = 0; ///< steps while the record of the first frame is made
    long long lookups = 0; ///< steps of the lookups of a paint on the shown frame's record
};

// An enhanced CT whose frames' values live in per-frame functional groups, with private elements.
Costs Measure(const Shape& shape)
{
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 2;
    recipe.frames = shape.frames;
    recipe.instanceNumber.reset();
    recipe.position.reset();
    recipe.rowSpacing.reset();
    recipe.columnSpacing.reset();
    const std::shared_ptr<DcmDataset> plain = KastorinTest::MakeDataset(recipe);
    KastorinTest::AddPrivateElements(*plain, shape.privateElements);
    KastorinTest::AddPerFrameGroups(*plain, shape.frames);
    auto dataset = std::make_shared<Counting<DcmDataset>>();
    CopyCounting(*plain, *dataset);

    Costs costs;
    g_steps = 0;
    const auto image = std::make_shared<QevDicomImage>(dataset, nullptr, 0);
    costs.reading = g_steps;
    const std::shared_ptr<QevDicomImage> frame = image->GetFrame(shape.shownFrame);
    EXPECT_TRUE(frame) << shape.shownFrame;
    if (!frame)
        return costs;

    g_steps = 0;
    std::string text;
    double number = 0.0;
    std::tm date{};
    // Found at the top level, in the frame's functional groups, nowhere; as a text, number and date.
    EXPECT_TRUE(frame->GetTagValueAsString(0x0010, 0x0010, text));
    EXPECT_EQ(text, "Test^Patient");
    EXPECT_TRUE(frame->GetTagValueAsString(0x0018, 0x0050, text));
    EXPECT_EQ(text, KastorinTest::DicomNumber(1.0 + shape.shownFrame / 1000.0)) << "the shown frame's thickness";
    EXPECT_TRUE(frame->GetTagValueAsDouble(0x0028, 0x1050, number));
    EXPECT_EQ(number, shape.shownFrame) << "the shown frame's window centre";
    EXPECT_FALSE(frame->GetTagValueAsString(0x0018, 0x1030, text));
    EXPECT_FALSE(frame->GetTagValueAsDateTime(0x0008, 0x0022, date));
    EXPECT_NE(frame->FindElement(0x0009, 0x1000), nullptr) << "a private element";
    costs.lookups = g_steps;
    return costs;
}

TEST(TagLookupSteps, ReadingARecordAndItsLookupsCostTheSameWhateverTheDatasetsSize)
{
    const Costs small = Measure({100, 3, 0});
    struct Case
    {
        const char* what;
        Shape shape;
    };
    const Case cases[] = {{"many private elements", {20000, 3, 0}},
                          {"the last of many frames", {100, 600, 599}},
                          {"both", {20000, 600, 599}}};
    for (const Case& c : cases)
    {
        const Costs large = Measure(c.shape);
        EXPECT_EQ(large.reading, small.reading) << c.what;
        EXPECT_EQ(large.lookups, small.lookups) << c.what;
    }
}

} // namespace
