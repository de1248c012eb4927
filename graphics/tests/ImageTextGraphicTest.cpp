/*
 * Checks the texts painted in the corners of an image cell, from expanding a single placeholder up
 * to whole corners of real CT, MR and PET files. Most tests build a cell with an image, paint it,
 * and compare the texts the graphic recorded while drawing, not the pixels. Those records describe
 * the last paint, so each change of view, layout or masking needs another paint before the lines
 * are read. The default locale and the switch that hides patient data are shared by the whole
 * program, so the tests restore them when they are done.
 */
#include "graphics/tests/OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "cells/ImageTextLayout.h"
#include "cells/MPRCell.h"
#include "cells/PlaneType.h"
#include "cells/VRCell.h"
#include "dicomdata/testsupport/TestVolumes.h"
#include "graphics/ImageTextFormat.h"
#include "platform/ResourceUtility.h"

using namespace OverlayTest;

namespace
{

// The corners as plain ints, the type in which recorded texts and panel lookups take a position.
constexpr int kTopLeft = ImageTextLayout::TopLeft;
constexpr int kTopRight = ImageTextLayout::TopRight;
constexpr int kBottomLeft = ImageTextLayout::BottomLeft;
constexpr int kBottomRight = ImageTextLayout::BottomRight;

// Dates and times in a locale whose formats are written out in the tests.
class GermanLocale
{
public:
    // The initialiser copies the current default before the body replaces it. Setting the default
    // first would lose the locale to restore.
    GermanLocale() : m_previous(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Runs also when a failed ASSERT leaves the test early, so later tests don't inherit the
    // German formats.
    ~GermanLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// One 2D cell showing one image, together with the overlays it was given. It keeps both, so a test
// can change the view or the layout between two paints.
struct CornerCell
{
    Overlays overlays;
    std::shared_ptr<TDCell> cell;

    CornerCell(const ImagePtr& image, int width = 800, int height = 600)
    {
        cell = MakeCell(KeptSeries({image}), width, height, overlays);
    }
    const ImageTextGraphic& Texts() const { return *overlays.texts->GetGraphic(); }
    bool Paint()
    {
        // The picture keeps this size even for a larger cell. That does no harm, as its pixels are
        // not read; the layout follows the rectangle passed to Draw, which has the cell's own
        // size.
        QImage picture(800, 600, QImage::Format_RGB32);
        QPainter painter(&picture);
        int w = 0, h = 0;
        cell->GetScene()->GetSize(w, h);
        // The result tells whether the graphic painted, and it is false for a cell that is too
        // small or has no pixel data.
        return overlays.texts->GetGraphic()->Draw(painter, QRect(0, 0, w, h));
    }
    std::vector<std::string> Lines(int position) const { return CornerLines(Texts(), position); }
};

std::string Layout(const std::string& items)
{
    // The items share one Item element and so one line: what they draw is read back as a single
    // string.
    return "<Root><TopLeft><Item>" + items + "</Item></TopLeft></Root>";
}

std::string Item(const std::string& tag, const std::string& type, const std::string& format)
{
    // The arguments go into the XML unescaped, so they must not contain quotes, "<" or "&". The
    // tag is eight hex digits, the group followed by the element, as in 00080060.
    return "<Item Name=\"x\" FontFamily=\"Arial\" FontSize=\"12\" Tag=\"" + tag +
           "\" ForegroundColor=\"255,255,255,255\" FormatType=\"" + type + "\" Format=\"" + format +
           "\" IsDisabled=\"false\"/>";
}

} // namespace

// ---- formatting without printf ----------------------------------------------------------------

struct ExpandCase
{
    const char* name;
    // Written in printf style, but expanded by the code's own parser, which leaves conversions it
    // does not know as text.
    const char* format;
    double number;
    const char* expected;
};

class ExpandNumberCase : public testing::TestWithParam<ExpandCase>
{
};

// One number fills one placeholder. Whatever follows it is copied, apart from a doubled percent
// sign, which prints once.
TEST_P(ExpandNumberCase, ReplacesOnlyTheFirstNumberPlaceholder)
{
    EXPECT_EQ(ImageTextFormat::ExpandNumber(GetParam().format, GetParam().number), GetParam().expected);
}

// "%.0f / %.0f" with 3 gives "3 / %.0f", since the value is used up by the first placeholder. A
// value that is not a number empties the whole text, label included, so no "WW: " is left standing
// alone.
INSTANTIATE_TEST_SUITE_P(
    ImageTextFormat, ExpandNumberCase,
    testing::Values(ExpandCase{"RoundsToTheFormatsDecimals", "WW: %.0f", 400.4, "WW: 400"},
                    ExpandCase{"NegativeWithUnit", "SL: %.1fmm", -77.2040634155, "SL: -77.2mm"},
                    ExpandCase{"FourDecimals", "/P: %.4f", 0.9375, "/P: 0.9375"},
                    ExpandCase{"PlainF", "%f", 2.5, "2.500000"},
                    ExpandCase{"DoubledPercentIsOnePercent", "Load %.1f%%", 5.0, "Load 5.0%"},
                    ExpandCase{"SecondConversionStaysText", "%.0f / %.0f", 3.0, "3 / %.0f"},
                    ExpandCase{"OtherConversionsStayText", "%d %n %s %.0f", 7.0, "%d %n %s 7"},
                    ExpandCase{"LonePercentAtTheEnd", "%.2f %", 1.0, "1.00 %"},
                    ExpandCase{"NoPlaceholder", "Zoom", 2.0, "Zoom"},
                    ExpandCase{"NotANumberShowsNothing", "WW: %.0f", std::nan(""), ""}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

TEST(ImageTextFormat, TextValuesAreNeverReadAsFormats)
{
    // The value itself contains conversions. They must come out as plain characters, because the
    // text of an image file is inserted and not interpreted.
    EXPECT_EQ(ImageTextFormat::ExpandText("S: %s ", "50%d%n%s"), "S: 50%d%n%s ");
    // The first %s takes the value, the second stays, and the doubled percent sign shrinks to one.
    EXPECT_EQ(ImageTextFormat::ExpandText("%s/%s %%", "a"), "a/%s %");
    // A layout written with a literal percent sign and stray conversions shows them as written.
    const std::string format = ImageTextLayout::ConvertFormat("{0}% of %s%d", "String");
    // Just {0} takes the value; the %s behind it looks like a placeholder but is printed as
    // written.
    EXPECT_EQ(ImageTextFormat::ExpandText(format, "40"), "40% of %s%d");
}

TEST(ImageTextFormat, LongValuesAreCutAtACharacterBoundary)
{
    // The limit of 199 bytes applies to the inserted value, not to the result: with the two
    // brackets the text is 201 bytes long.
    EXPECT_EQ(ImageTextFormat::ExpandText("[%s]", std::string(300, 'x')), "[" + std::string(199, 'x') + "]");
    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xC3\xA9"; // e acute, two bytes each
    const std::string cut = ImageTextFormat::ExpandText("%s", accents);
    // The value has 300 bytes. Cutting at 199 would split the 100th character, so the cut moves
    // back to 198 bytes, which is 99 whole characters.
    EXPECT_EQ(cut, accents.substr(0, 198));
    // With four decimals this number has 301 digits, a point and 4 more digits, 306 characters in
    // all, so numbers are cut to the same limit.
    EXPECT_EQ(ImageTextFormat::ExpandNumber("%.4f", 1e300).size(), 199u);
}

TEST(ImageTextFormat, DatesAndTimesFollowTheLocale)
{
    std::tm date{};
    // tm_year counts from 1900 and tm_mon from 0, so month 3 is April.
    date.tm_year = 97; // 1997-04-30
    date.tm_mon = 3;
    date.tm_mday = 30;
    std::tm time{};
    // A year of 0 with day 1 is shown as a time without a date: the result below is just
    // "14:05:09".
    time.tm_year = 0;
    time.tm_mday = 1;
    time.tm_hour = 14;
    time.tm_min = 5;
    time.tm_sec = 9;
    std::tm impossible = date;
    // A day that does not exist gives an empty text; it is not carried over into March.
    impossible.tm_mon = 1; // 30 February
    {
        GermanLocale german;
        EXPECT_EQ(ImageTextFormat::FormatDateTime(date), "30.04.97");
        EXPECT_EQ(ImageTextFormat::FormatDateTime(time), "14:05:09");
        EXPECT_EQ(ImageTextFormat::FormatDateTime(impossible), "");
    }
    // Saved by hand here. The checks in between are EXPECTs, which let the test go on after a
    // failure, so the restoring line is still reached.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ImageTextFormat::FormatDateTime(date), "4/30/97");
    EXPECT_EQ(ImageTextFormat::FormatDateTime(time), "2:05:09 PM");
    QLocale::setDefault(previous);
}

// ---- real images ------------------------------------------------------------------------------

TEST(ImageTextGraphic, CtCornersShowTheFilesValues)
{
    GermanLocale german;
    CornerCell ct(LoadTestImage("ct/ct_small.dcm"));
    // The fraction shows the rounding: 400.4 must appear as "WW: 400" below.
    ct.cell->SetWindowLevel(400.4, 40.0);
    ASSERT_TRUE(ct.Paint());

    // Blanks at the end of a line come from the layout's formats and are compared too. Lines whose
    // values the file lacks leave no empty entry.
    EXPECT_EQ(ct.Lines(kTopLeft),
              (std::vector<std::string>{"CompressedSamples^CT1 ", "1CT1 ", "O, 0Y", "30.04.97 11:29:36", "S: 1 I: 1",
                                        "ORIGINAL\\PRIMARY\\AXIAL", "SL: -77.2mm", "FFS"}));
    // Software Version(s) is marked disabled in the layout and still shown.
    EXPECT_EQ(ct.Lines(kTopRight),
              (std::vector<std::string>{"JFK IMAGING CENTER", "CT", "GE MEDICAL SYSTEMS RHAPSODE", "V: 05"}));
    EXPECT_EQ(ct.Lines(kBottomLeft), (std::vector<std::string>{"ISOVUE300/100", "120kV/170mAs", "5.0mm", "Tilt: 0.0",
                                                               "1601ms", "FOV: 339mm", "STANDARD"}));
    // The image size is made of two items, "128" and "*128", joined because they stand on one
    // line.
    EXPECT_EQ(ct.Lines(kBottomRight), (std::vector<std::string>{"Zoom: 1.00", "128*128", "WW: 400/WL: 40"}));

    // The patient and contrast lines are bold; all texts are white.
    for (const auto& drawn : ct.Texts().GetDrawnTexts())
    {
        // In DICOM, 0010,0010 is the patient's name, 0010,0020 the ID and 0018,0010 the contrast
        // agent. The group must be compared as well, since element 0010 occurs in both groups.
        const bool bold = drawn.group == 0x0010 && (drawn.element == 0x0010 || drawn.element == 0x0020);
        const bool contrast = drawn.group == 0x0018 && drawn.element == 0x0010;
        EXPECT_EQ(drawn.face, bold || contrast ? "Microsoft YaHei UI Bold" : "Microsoft YaHei") << drawn.text;
        EXPECT_EQ(drawn.color, MakeColorRef(255, 255, 255));
    }

    // Computed values follow the view.
    ct.cell->Zoom(2.0);
    // Position (400, 300) is the middle of the 800 x 600 cell. The text computed for it appears as
    // the first bottom-left line at the next paint.
    ct.cell->UpdatePixelValueText(400, 300);
    ASSERT_TRUE(ct.Paint());
    EXPECT_EQ(ct.Lines(kBottomRight).front(), "Zoom: 2.00");
    // An empty text would draw no line, and the comparison below would then look at some other
    // value.
    ASSERT_FALSE(ct.cell->GetPixelValueText().empty());
    EXPECT_EQ(ct.Lines(kBottomLeft).front(), ct.cell->GetPixelValueText());
}

TEST(ImageTextGraphic, HiddenPatientDataShowsStars)
{
    CornerCell ct(LoadTestImage("ct/ct_small.dcm"));
    {
        // Patient data stays hidden until this block ends.
        HidePatientData hidden(true);
        ASSERT_TRUE(ct.Paint());
        const std::vector<std::string> lines = ct.Lines(kTopLeft);
        ASSERT_GE(lines.size(), 4u);
        // Name, ID, then sex and age; the empty birth date stays away.
        EXPECT_EQ(lines[0], "*** ");
        EXPECT_EQ(lines[1], "*** ");
        // Sex and age are each masked, which gives two groups of stars, and the ", " between the
        // visible values is gone.
        EXPECT_EQ(lines[2], "*** *** ");
        EXPECT_EQ(lines[4], "S: 1 I: 1");
    }
    // The names are back after another paint, so masking changes what is drawn and not the values
    // of the image.
    ASSERT_TRUE(ct.Paint());
    EXPECT_EQ(ct.Lines(kTopLeft)[0], "CompressedSamples^CT1 ");
}

// The CT layout's acquisition line is date + time: midnight is a time like any other, an absent
// time stays away.
TEST(ImageTextGraphic, AcquisitionAtMidnightShowsItsTime)
{
    GermanLocale german;
    struct Case
    {
        const char* name;
        const char* time;
        const char* line;
    };
    // In the last case the date keeps its trailing blank, which shows that the blank belongs to
    // the date's format and not to the time's.
    const Case cases[] = {
        {"midnight", "000000", "30.04.97 00:00:00"},
        {"midnight with a fraction", "000000.000", "30.04.97 00:00:00"},
        {"a second past midnight", "000001", "30.04.97 00:00:01"},
        {"hours and minutes", "1234", "30.04.97 12:34:00"},
        {"absent", "", "30.04.97 "},
    };
    for (const Case& c : cases)
    {
        ImageRecipe recipe = Slice64();
        recipe.acquisitionDate = "19970430";
        recipe.acquisitionTime = c.time;
        CornerCell ct(MakeImage(recipe));
        ASSERT_TRUE(ct.Paint()) << c.name;
        const std::vector<std::string> lines = ct.Lines(kTopLeft);
        // The line is looked up by its date, because its index depends on which of the lines above
        // it have a value.
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.rfind("30.04.97", 0) == 0; });
        // An ASSERT, since the iterator is dereferenced next and must not be the end.
        ASSERT_NE(found, lines.end()) << c.name;
        EXPECT_EQ(*found, c.line) << c.name;
    }
}

// While hidden, the patient's ID and the parts of the name are masked inside the other values
// too (any case); what the cell computes is left alone.
TEST(ImageTextGraphic, HiddenPatientIsMaskedInsideOtherValues)
{
    ImageRecipe recipe = Slice64();
    recipe.patientName = "Doe^Jane";
    recipe.patientID = "CT-4471";
    // The callback writes tags straight into the data set, for values set here beside the recipe's
    // own fields.
    recipe.edit = [](DcmDataset& d) {
        // The name parts stand in reverse order and other case, and the ID is in lower case. Each
        // must be found on its own, which gives three separate groups of stars.
        d.putAndInsertString(DCM_ProtocolName, "jane DOE ct-4471 chest");
        d.putAndInsertString(DCM_InstitutionName, "Doe Clinic");
    };
    CornerCell ct(MakeImage(recipe));
    ASSERT_TRUE(ct.Paint());
    // The unmasked paint comes first, to show that the words reach the screen when nothing is
    // hidden.
    EXPECT_EQ(ct.Lines(kTopLeft).back(), "jane DOE ct-4471 chest");
    EXPECT_EQ(ct.Lines(kTopRight).front(), "Doe Clinic");

    HidePatientData hidden(true);
    ASSERT_TRUE(ct.Paint());
    EXPECT_EQ(ct.Lines(kTopLeft).back(), "*** *** *** chest");
    // Just the matching word is replaced; the rest of the value stays readable.
    EXPECT_EQ(ct.Lines(kTopRight).front(), "*** Clinic");
    EXPECT_EQ(ct.Lines(kBottomRight).front(), "Zoom: 1.00");
}

// An orientation value keeps its letters while hidden, even for a patient whose ID they spell;
// the same letters elsewhere are masked.
TEST(ImageTextGraphic, OrientationLettersStayWhileHidden)
{
    ImageRecipe recipe = Slice64();
    // The ID has the same letters as the orientation below, where a backslash separates the two
    // DICOM values LP and FR.
    recipe.patientID = "LPFR";
    recipe.edit = [](DcmDataset& d) {
        d.putAndInsertString(DCM_PatientOrientation, "LP\\FR");
        d.putAndInsertString(DCM_ProtocolName, "LPFR knee");
    };
    CornerCell ct(MakeImage(recipe));
    // A layout of two items on one line: the patient orientation (0020,0020) and the protocol name
    // (0018,1030). The blank between them comes from the second item's format.
    ASSERT_TRUE(
        ct.overlays.texts->LoadLayout(Layout(Item("00200020", "String", "{0}") + Item("00181030", "String", " {0}"))));
    HidePatientData hidden(true);
    ASSERT_TRUE(ct.Paint());
    EXPECT_EQ(ct.Lines(kTopLeft), (std::vector<std::string>{"LP\\FR *** knee"}));
}

TEST(ImageTextGraphic, MrCornersShowTheFilesValues)
{
    CornerCell mr(LoadTestImage("mr/mr_small_implicit.dcm"));
    mr.cell->SetWindowLevel(1600.0, 600.0);
    ASSERT_TRUE(mr.Paint());
    // The file has no age: no separator after the sex.
    EXPECT_EQ(mr.Lines(kTopLeft), (std::vector<std::string>{"CompressedSamples^MR1", "4MR1 ", "F", "S:1 I:1", "HFS"}));
    EXPECT_EQ(mr.Lines(kTopRight),
              (std::vector<std::string>{"TOSHIBA", "MR", "TOSHIBA_MEC MRT50H1", "V:V3.51*P25", "OP:----"}));
    EXPECT_EQ(mr.Lines(kBottomLeft),
              (std::vector<std::string>{"DERIVED\\SECONDARY\\OTHER", "TR:4000.0000 TE:240.0000", "FA:90 ", "Acq:1.00 "}));
    EXPECT_EQ(mr.Lines(kBottomRight), (std::vector<std::string>{"Zoom:1.00", "THK:0.8", "WW:1600", "WL:600"}));

    HidePatientData hidden(true);
    ASSERT_TRUE(mr.Paint());
    // With no age in the file, the third line has one group of stars, not two. The patient
    // position HFS is not masked.
    EXPECT_EQ(mr.Lines(kTopLeft), (std::vector<std::string>{"*** ", "*** ", "*** ", "S:1 I:1", "HFS"}));
}

TEST(ImageTextGraphic, PtCornersShowTheFilesValuesAndTheWindowInDisplayUnits)
{
    GermanLocale german;
    CornerCell pt(LoadTestImage("pet/pet_bqml_acrin_flt_breast.dcm"));
    // No window is set in this test, so the two window lines are checked by their pattern and not
    // by fixed numbers.
    ASSERT_TRUE(pt.Paint());
    EXPECT_EQ(pt.Lines(kTopLeft),
              (std::vector<std::string>{"ACRIN-FLT-Breast_029", "ACRIN-FLT-Breast_029", "F, 38Y", "14.06.60 15:23:16",
                                        "S: 102 I: 1", "ORIGINAL\\PRIMARY", "SP: -278.50", "HFS"}));
    EXPECT_EQ(pt.Lines(kTopRight), (std::vector<std::string>{"PT", "1094", "OP: REMOVED"}));
    EXPECT_EQ(pt.Lines(kBottomLeft), (std::vector<std::string>{"THK: 5.00mm"}));

    const std::vector<std::string> right = pt.Lines(kBottomRight);
    // Guards the four index accesses below.
    ASSERT_EQ(right.size(), 4u);
    EXPECT_EQ(right[0], "Zoom: 1.00");
    EXPECT_EQ(right[1], "168*168");
    // Window top and bottom in the series' display unit, which follows as suffix.
    double width = 0.0, center = 0.0;
    pt.cell->GetWindowLevel(width, center);
    EXPECT_GT(width, 0.0);
    EXPECT_TRUE(std::regex_match(right[2], std::regex("T:[0-9]+\\.[0-9]{2} SUV bw"))) << right[2];
    // The blank before "B:" is part of the layout's text and must match too.
    EXPECT_TRUE(std::regex_match(right[3], std::regex(" B:[0-9]+\\.[0-9]{2} SUV bw"))) << right[3];

    HidePatientData hidden(true);
    ASSERT_TRUE(pt.Paint());
    const std::vector<std::string> masked = pt.Lines(kTopLeft);
    // The first three lines hold the name, the ID, and sex with age. The lines below them are left
    // out of this comparison.
    EXPECT_EQ(std::vector<std::string>(masked.begin(), masked.begin() + 3),
              (std::vector<std::string>{"*** ", "*** ", "*** *** "}));
}

// ---- layouts and placement --------------------------------------------------------------------

TEST(ImageTextGraphic, PatientDataIsHiddenWhereverTheLayoutPutsIt)
{
    // The mammography layout writes the patient block top right.
    ImageRecipe recipe = Slice64();
    // The modality decides which layout the cell starts with, so no layout is loaded here.
    recipe.modality = "MG";
    recipe.edit = [](DcmDataset& d) {
        d.putAndInsertString(DCM_PatientName, "Doe^Jane");
        d.putAndInsertString(DCM_PatientID, "MG-77");
        d.putAndInsertString(DCM_PatientSex, "F");
        d.putAndInsertString(DCM_AccessionNumber, "ACC-5");
    };
    CornerCell mg(MakeImage(recipe));
    ASSERT_TRUE(mg.Paint());
    EXPECT_TRUE(mg.Lines(kTopLeft).empty());
    std::vector<std::string> right = mg.Lines(kTopRight);
    ASSERT_GE(right.size(), 3u);
    EXPECT_EQ(right[0], "Doe^Jane ");
    EXPECT_EQ(right[1], "MG-77 ");
    EXPECT_EQ(right[2], "F");
    // Finds the text by its tag, so the test does not depend on its line. It reads the graphic at
    // each call and so sees the newest paint; a tag that drew nothing gives an empty string.
    const auto accession = [&mg] {
        for (const ImageTextGraphic::DrawnText& drawn : mg.Texts().GetDrawnTexts())
            if (drawn.group == 0x0008 && drawn.element == 0x0050)
                return drawn.text;
        return std::string();
    };
    EXPECT_EQ(accession(), "ACC-5 ");

    HidePatientData hidden(true);
    ASSERT_TRUE(mg.Paint());
    right = mg.Lines(kTopRight);
    ASSERT_GE(right.size(), 3u);
    EXPECT_EQ(right[0], "*** ");
    EXPECT_EQ(right[1], "*** ");
    EXPECT_EQ(right[2], "*** ");
    EXPECT_EQ(accession(), "*** ") << "the accession number identifies the patient too";
}

TEST(ImageTextGraphic, ANewLayoutMovesThePatientBlock)
{
    CornerCell ct(LoadTestImage("ct/ct_small.dcm"));
    ASSERT_TRUE(ct.Paint());
    EXPECT_EQ(ct.Lines(kTopLeft).front(), "CompressedSamples^CT1 ");

    // In this layout the top-left panel has no lines and the name starts the top-right corner, so
    // the move shows at both places.
    ASSERT_TRUE(ct.overlays.texts->LoadLayout(ResourceUtility::LoadXML(601)));
    ASSERT_TRUE(ct.Paint());
    EXPECT_TRUE(ct.Lines(kTopLeft).empty());
    EXPECT_EQ(ct.Lines(kTopRight).front(), "CompressedSamples^CT1 ");

    // A text that does not parse keeps the layout; an empty one removes every text.
    EXPECT_FALSE(ct.overlays.texts->LoadLayout("<Root><TopLeft>"));
    // Painted again to prove that the refused text left the previous layout in use.
    ASSERT_TRUE(ct.Paint());
    EXPECT_EQ(ct.Lines(kTopRight).front(), "CompressedSamples^CT1 ");
    EXPECT_TRUE(ct.overlays.texts->LoadLayout(""));
    // Painting with an empty layout still counts as a success, unlike a cell that is too small,
    // for which Draw returns false.
    EXPECT_TRUE(ct.Paint());
    EXPECT_TRUE(ct.Texts().GetDrawnTexts().empty());

    // Without its graphic the overlay takes no layout.
    EXPECT_FALSE(ImageTextOverlay().LoadLayout(ResourceUtility::LoadXML(600)));
}

TEST(ImageTextGraphic, LayoutPercentSignsAndConversionsPrintAsWritten)
{
    CornerCell ct(LoadTestImage("ct/ct_small.dcm"));
    // {0:0.0} asks for one decimal. The percent signs and letters around the placeholders are the
    // layout's own text: even "%%" stays doubled here, whereas in a format handed straight to
    // ExpandNumber it prints once.
    ASSERT_TRUE(ct.overlays.texts->LoadLayout(
        Layout(Item("00201041", "Double", "{0:0.0}% %n%s") + Item("00080060", "String", " {0} %d%%"))));
    ASSERT_TRUE(ct.Paint());
    EXPECT_EQ(ct.Lines(kTopLeft), (std::vector<std::string>{"-77.2% %n%s CT %d%%"}));
}

TEST(ImageTextGraphic, LinesStackFromTheirCornerWithoutGapsForMissingValues)
{
    // A size other than the default, so that the margins expected below (695 and 895) can come
    // from nothing but this cell.
    CornerCell ct(LoadTestImage("ct/ct_small.dcm"), 900, 700);
    ASSERT_TRUE(ct.Paint());
    std::map<int, std::vector<QRect>> boxes;
    for (const auto& drawn : ct.Texts().GetDrawnTexts())
        boxes[drawn.position].push_back(drawn.box);

    // Top left: from (5, 5) downwards, each line right under the previous one although the
    // birth date and protocol name are missing.
    std::map<int, int> heightAt;
    // Items of one line share the same top, so the map has one entry per line, and the tallest
    // item sets the height of that line.
    for (const QRect& box : boxes[kTopLeft])
        heightAt[box.y()] = std::max(heightAt[box.y()], box.height());
    ASSERT_EQ(heightAt.size(), 8u);
    int y = 5;
    // The map runs through the tops in ascending order. The first must be at 5, and each further
    // one at the sum of the heights before it.
    for (const auto& [top, height] : heightAt)
    {
        EXPECT_EQ(top, y);
        y += height;
    }
    int leftMost = 1000;
    for (const QRect& box : boxes[kTopLeft])
        leftMost = std::min(leftMost, box.x());
    EXPECT_EQ(leftMost, 5);

    // Bottom right: the last line's bottom and the items' right ends on the margins.
    int bottom = 0, right = 0;
    for (const QRect& box : boxes[kBottomRight])
    {
        // Computed from y and height, because QRect::bottom() is one less than this sum; the same
        // holds for right() below.
        bottom = std::max(bottom, box.y() + box.height());
        right = std::max(right, box.x() + box.width());
    }
    EXPECT_EQ(bottom, 700 - 5);
    EXPECT_EQ(right, 900 - 5);
    // Items of one line touch: "128" ends where "*128" begins.
    const auto& drawn = ct.Texts().GetDrawnTexts();
    const auto rows = std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.text == "128"; });
    const auto columns = std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.text == "*128"; });
    // Both iterators are dereferenced next, so both texts must have been found.
    ASSERT_TRUE(rows != drawn.end() && columns != drawn.end());
    EXPECT_EQ(rows->box.x() + rows->box.width(), columns->box.x());
    EXPECT_EQ(rows->box.y(), columns->box.y());
}

struct SizeCase
{
    const char* name;
    int width;
    int height;
    int fontSize; ///< 0: nothing drawn
};

class FontSizeCase : public testing::TestWithParam<SizeCase>
{
};

TEST_P(FontSizeCase, FollowsTheCellSize)
{
    const SizeCase& c = GetParam();
    CornerCell ct(LoadTestImage("ct/ct_small.dcm"), c.width, c.height);
    // Draw must return false in exactly the cases that expect no font size.
    EXPECT_EQ(ct.Paint(), c.fontSize != 0);
    if (c.fontSize == 0)
        EXPECT_TRUE(ct.Texts().GetDrawnTexts().empty());
    else
        EXPECT_EQ(ct.Texts().GetFontSize(), c.fontSize);
}

// The font shrinks with the cell from 14 to 12 to 10 and then stops: 400 x 200 still shows texts,
// while 373 x 222, narrower though taller, shows none.
INSTANTIATE_TEST_SUITE_P(ImageTextGraphic, FontSizeCase,
                         testing::Values(SizeCase{"FullSize", 1246, 741, 14}, SizeCase{"HalfWidth", 623, 300, 12},
                                         SizeCase{"ThirdOfTheSize", 400, 200, 10},
                                         SizeCase{"TooSmall", 373, 222, 0}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// ---- the same texts in every kind of cell -------------------------------------------------------

struct CellKindCase
{
    const char* name;
    const char* modality;
    // From 9 upwards the fixture builds a volume rendering cell, from 0 to 8 a slice cell.
    int index; ///< in a 3D window's layout; -1 for a 2D cell
};

// Builds the cell of each case with the same patient and device values, so that differences
// between the lines can come from the cell kind and its layout.
class CornerTextsInEveryCellKind : public testing::TestWithParam<CellKindCase>
{
protected:
    // The corner texts the cell of this case paints for a patient of that sex and age, with the
    // manufacturer and model of the acquisition.
    std::vector<ImageTextGraphic::DrawnText> Paint(const std::string& sex, const std::string& age)
    {
        const CellKindCase& c = GetParam();
        ImageRecipe recipe = Slice64();
        recipe.rows = recipe.columns = 16;
        recipe.modality = c.modality;
        // Paint runs several times in one test, and each run gets a series of its own.
        recipe.seriesUID = KastorinTest::NewUID();
        recipe.extra = {{{0x0008, 0x0070}, "GE MEDICAL SYSTEMS"}, {{0x0008, 0x1090}, "Discovery ST"}};
        // An empty argument leaves the tag out completely, so the image has no such value at all.
        if (!sex.empty())
            recipe.extra.push_back({{0x0010, 0x0040}, sex});
        if (!age.empty())
            recipe.extra.push_back({{0x0010, 0x1010}, age});
        auto texts = std::make_shared<ImageTextOverlay>();
        // Makes the graphic that is dereferenced for painting below.
        texts->CreateGraphics();
        std::shared_ptr<Cell> cell;
        // Declared outside the branches so that the volumes are still alive when the cell is
        // painted.
        KastorinTest::VolumePtr volume, fusion;
        if (c.index < 0)
            cell = KastorinTest::MakeTDCell(KeptSeries({MakeImage(recipe)}), kWidth, kHeight, {texts});
        else
        {
            const auto voxel = [](int, int, int) { return 500; };
            volume = KastorinTest::MakeVolume(recipe, 4, 2.0, voxel);
            if (c.index >= 9)
                cell = KastorinTest::MakeTHDCell<VRCell>(c.index, volume, kWidth, kHeight, {texts});
            else
            {
                const auto mpr = KastorinTest::MakeTHDCell<MPRCell>(c.index, volume, kWidth, kHeight, {texts});
                // An index of this group gets a second volume of modality PT, registered to the
                // first and with its own series UID, before it is painted.
                if (GetVolumeGroup(c.index) == 2)
                {
                    ImageRecipe pet = recipe;
                    pet.modality = "PT";
                    pet.seriesUID = KastorinTest::NewUID();
                    fusion = KastorinTest::RegisterVolume(KastorinTest::MakeVolume(pet, 4, 2.0, voxel), volume);
                    EXPECT_TRUE(fusion && mpr->SetFusionVolume(fusion)); // the fused layout
                }
                cell = mpr;
            }
        }
        QImage picture(kWidth, kHeight, QImage::Format_RGB32);
        QPainter painter(&picture);
        EXPECT_TRUE(texts->GetGraphic()->Draw(painter, QRect(0, 0, kWidth, kHeight)));
        return texts->GetGraphic()->GetDrawnTexts();
    }

    // The line that holds the item of the tag, its texts joined, blanks at its ends taken off;
    // empty when the tag drew nothing.
    static std::string LineOf(const std::vector<ImageTextGraphic::DrawnText>& texts, std::uint16_t group,
                              std::uint16_t element)
    {
        for (const auto& drawn : texts)
        {
            if (drawn.group != group || drawn.element != element)
                continue;
            // Keyed by the left edge, so the pieces join from left to right in whatever order they
            // were drawn. Matching the corner as well keeps out texts at the same height on the
            // other side.
            std::map<int, std::string> pieces;
            for (const auto& other : texts)
                if (other.position == drawn.position && other.box.y() == drawn.box.y())
                    pieces[other.box.x()] = other.text;
            std::string line;
            for (const auto& [left, text] : pieces)
                line += text;
            // For " M, 61Y " the first letter is at 1 and the last at 6, so 6 + 1 - 1 = 6
            // characters are kept. A line of blanks has no such position and gives an empty
            // string.
            const std::size_t first = line.find_first_not_of(' ');
            return first == std::string::npos ? std::string()
                                              : line.substr(first, line.find_last_not_of(' ') + 1 - first);
        }
        return std::string();
    }

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
};

// The expected strings are the same for each case, although the cells use different layouts.
// Blanks at the ends are taken off beforehand, so layouts may differ in those.
TEST_P(CornerTextsInEveryCellKind, JoinManufacturerAndModelAndSexAndAgeOneWay)
{
    const auto sexOnly = Paint("M", "");
    EXPECT_EQ(LineOf(sexOnly, 0x0008, 0x0070), "GE MEDICAL SYSTEMS Discovery ST");
    // Without an age there must be no separator left behind the sex.
    EXPECT_EQ(LineOf(sexOnly, 0x0010, 0x0040), "M");
    // The age without its leading zeros.
    EXPECT_EQ(LineOf(Paint("", "061Y"), 0x0010, 0x1010), "61Y");
    // Both: one separator between them, the same in every kind.
    EXPECT_EQ(LineOf(Paint("M", "061Y"), 0x0010, 0x0040), "M, 61Y");
}

// The cases cover 2D images of five modalities, slices, a fused slice and volume renderings.
INSTANTIATE_TEST_SUITE_P(ImageTextGraphic, CornerTextsInEveryCellKind,
                         testing::Values(CellKindCase{"CtImage", "CT", -1}, CellKindCase{"MammographyImage", "MG", -1},
                                         CellKindCase{"PetImage", "PT", -1}, CellKindCase{"MrImage", "MR", -1},
                                         CellKindCase{"OtherImage", "OT", -1}, CellKindCase{"CtSlice", "CT", 0},
                                         CellKindCase{"MrSlice", "MR", 1}, CellKindCase{"PetSlice", "PT", 2},
                                         CellKindCase{"FusedSlice", "CT", 6}, CellKindCase{"CtMip", "CT", 9},
                                         CellKindCase{"MrMip", "MR", 9}, CellKindCase{"PetMip", "PT", 9}),
                         [](const testing::TestParamInfo<CellKindCase>& info) { return info.param.name; });

TEST(ImageTextGraphic, NothingWithoutCellOrPixelData)
{
    auto lonely = std::make_shared<ImageTextOverlay>();
    lonely->CreateGraphics();
    QImage picture(400, 300, QImage::Format_RGB32);
    QPainter painter(&picture);
    // This overlay has a graphic but was added to no cell, so there is nothing to take values
    // from.
    EXPECT_FALSE(lonely->GetGraphic()->Draw(painter, QRect(0, 0, 400, 300)));

    ImageRecipe recipe = Slice64();
    recipe.withPixelData = false;
    CornerCell empty(MakeImage(recipe));
    // Makes sure that an image is present, so the refusal below is due to its missing pixel data.
    ASSERT_TRUE(empty.cell->GetImage());
    EXPECT_FALSE(empty.Paint());
}

// ---- the layout resources ----------------------------------------------------------------------

struct ResourceCase
{
    int id;
    // 0 and -1 differ: layout 601 has a top-left panel without lines (0) but no bottom panel at
    // all (-1).
    int topLeft, topRight, bottomLeft, bottomRight, bottom; ///< lines; -1: no such panel
};

class LayoutResource : public testing::TestWithParam<ResourceCase>
{
};

TEST_P(LayoutResource, HasTheLinesOfEachCorner)
{
    const ResourceCase& c = GetParam();
    ImageTextLayout layout;
    ASSERT_TRUE(layout.Load(ResourceUtility::LoadXML(c.id)));
    // A missing panel comes back as null and is counted as -1, which keeps it apart from an empty
    // one.
    const auto count = [&](int position) {
        const auto panel = layout.GetPanel(position);
        return panel ? static_cast<int>(panel->size()) : -1;
    };
    EXPECT_EQ(count(kTopLeft), c.topLeft);
    EXPECT_EQ(count(kTopRight), c.topRight);
    EXPECT_EQ(count(kBottomLeft), c.bottomLeft);
    EXPECT_EQ(count(kBottomRight), c.bottomRight);
    EXPECT_EQ(count(ImageTextLayout::Bottom), c.bottom);
    // Every item is white, sized 12 and kept (none dropped: each line has an item).
    for (const auto& [position, panel] : layout.GetPanels())
        for (const auto& line : *panel)
        {
            // An item that could not be read would leave its line empty, so this catches losses
            // that the line counts would miss.
            EXPECT_FALSE(line->empty());
            for (const auto& item : *line)
            {
                EXPECT_EQ(item->color, MakeColorRef(255, 255, 255));
                EXPECT_EQ(item->fontSize, 12);
            }
        }
}

// The numbers follow the field order: 600 has 9 lines top left, 6 top right, 10 bottom left, 3
// bottom right and 1 at the bottom.
INSTANTIATE_TEST_SUITE_P(ImageTextGraphic, LayoutResource,
                         testing::Values(ResourceCase{600, 9, 6, 10, 3, 1}, ResourceCase{601, 0, 8, 1, 9, -1},
                                         ResourceCase{602, 10, 6, 5, 4, 1}, ResourceCase{603, 7, 7, 13, 10, 1},
                                         ResourceCase{604, 0, 8, 0, 9, -1}, ResourceCase{605, 3, 3, 2, 3, 1},
                                         ResourceCase{606, 3, 3, 2, 4, 1}, ResourceCase{607, 3, 3, 2, 4, 1},
                                         ResourceCase{608, 3, 2, 2, 10, 1}, ResourceCase{609, 3, 3, 1, 2, 1},
                                         ResourceCase{610, 3, 3, 1, 2, 1}, ResourceCase{611, 3, 3, 1, 3, 1}),
                         [](const testing::TestParamInfo<ResourceCase>& info) {
                             return "Layout" + std::to_string(info.param.id);
                         });

TEST(ImageTextGraphic, LayoutResourceDetails)
{
    // Returns a copy of one item, addressed by panel, line and place in the line, counted from 0.
    // The at() calls throw for a line or place that does not exist, which fails the test.
    const auto item = [](int id, int position, std::size_t line, std::size_t index) {
        static std::map<int, ImageTextLayout> layouts;
        // Each layout is loaded once and kept for later calls. The check must come first, because
        // layouts[id] would itself create an empty entry.
        if (!layouts.count(id))
            layouts[id].Load(ResourceUtility::LoadXML(id));
        return *layouts[id].GetPanel(position)->at(line)->at(index);
    };
    // 600: name and ID bold, version and accession disabled, the window rounded.
    EXPECT_EQ(item(600, kTopLeft, 0, 0).face, "Microsoft YaHei UI Bold");
    EXPECT_EQ(item(600, kTopLeft, 2, 0).face, "Microsoft YaHei");
    EXPECT_FALSE(item(600, kTopRight, 3, 0).enabled);
    EXPECT_FALSE(item(600, kTopRight, 5, 0).enabled);
    EXPECT_TRUE(item(600, kTopRight, 4, 0).enabled);
    // Formats are stored already converted, so a loaded item holds a printf-style placeholder in
    // place of {0}.
    EXPECT_EQ(item(600, kBottomRight, 2, 0).format, "WW: %.0f");
    EXPECT_EQ(item(600, kTopLeft, 3, 1).formatType, "DateTime");
    // 608's item written without a space before FormatType is read.
    const ImageTextLayout::TextItem glued = item(608, kBottomRight, 5, 0);
    // The element, format and type are all checked, as a misread attribute next to the missing
    // space could spoil any of them.
    EXPECT_EQ(glued.element, 0x1018);
    EXPECT_EQ(glued.format, "B:%.2f");
    EXPECT_EQ(glued.formatType, "Double");
    // Volume rendering: the name bold in 609 and 611, not in 610.
    EXPECT_EQ(item(609, kTopLeft, 0, 0).face, "Microsoft YaHei UI Bold");
    EXPECT_EQ(item(610, kTopLeft, 0, 0).face, "Microsoft YaHei");
    EXPECT_EQ(item(611, kTopLeft, 0, 0).face, "Microsoft YaHei UI Bold");
    EXPECT_EQ(item(610, ImageTextLayout::Bottom, 0, 0).format, "Image Comments: %s");
}
