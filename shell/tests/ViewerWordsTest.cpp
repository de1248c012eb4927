// The viewer's own words, which Hide Patient Data never masks (dicomdata/privacy/ViewerWords), against the
// texts the viewer writes beside patient values: its command names and menu texts, the labels of
// its corner texts, its 3D views' titles and its status line.

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "cells/CommandIds.h"
#include "cells/MPRCell.h"
#include "cells/VRCell.h"
#include "dicomdata/privacy/ViewerWords.h"
#include "foundation/UnicodeText.h"
#include "platform/ResourceUtility.h"
#include "shell/CommandTable.h"
#include "shell/LoadingProgressText.h"

#include <algorithm>
#include <set>
#include <string>

namespace
{

// Words of a text, placeholders ("{0:0.00}") left out. A lone letter names nobody: the mask never
// takes one for a piece.
std::vector<std::string> WordsOf(std::string text)
{
    // Erases from each opening brace to its closing one and searches on from the same index, where
    // the following text has moved up: "{0:0.00} mm" leaves " mm".
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open))
        text.erase(open, text.find('}', open) - open + 1);
    std::vector<std::string> words;
    std::string word;
    // The appended space ends a last word that runs to the end of the text; without it that word
    // would be lost.
    for (const char c : text + " ")
    {
        // Only ASCII letters and digits build a word. Anything else ends it, bytes of multi-byte
        // characters included, so "Bq/ml" gives "Bq" and "ml".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            word += c;
        else
        {
            // The length test also drops the empty words between adjacent separators.
            if (word.size() > 1)
                words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Appends the Format attributes of an element, its descendants and its later siblings, in document
// order. A null element ends the recursion. The vector is not cleared, so each layout needs a new
// one.
void FormatsOf(const tinyxml2::XMLElement* element, std::vector<std::string>& formats)
{
    for (; element; element = element->NextSiblingElement())
    {
        if (const char* format = element->Attribute("Format"))
            formats.push_back(format);
        FormatsOf(element->FirstChildElement(), formats);
    }
}

TEST(ViewerWords, HoldEveryWordTheViewerWritesBesidePatientValues)
{
    // Gathering the misses, each with its place, lets one run report them all; the set keeps a
    // repeated miss once.
    std::set<std::string> missing;
    // Counts repeated words too; it shows at the end that the loops had texts to check.
    std::size_t checked = 0;
    const auto check = [&](const char* text, const std::string& where) {
        if (!text)
            return;
        for (const std::string& word : WordsOf(text))
        {
            ++checked;
            // The lookup takes the folded key, while the report keeps the word as written.
            if (!QevDatapackage::ViewerWords::IsViewerWord(VornDicomCommon::FoldedKey(word)))
                missing.insert(word + " (" + where + ")");
        }
    };

    for (const CommandRow& row : CommandTable::Rows())
    {
        const std::string where = "command " + std::to_string(row.id);
        check(row.text, where);
        check(row.menuText, where);
        for (const CommandRow::MenuPlace& place : row.menus)
            check(place.text, where);
    }
    // Relies on the twelve layout ids being consecutive.
    for (int id = IDR_IMAGE_TEXT_CT; id < IDR_IMAGE_TEXT_CT + 12; ++id)
    {
        const std::string layout = ResourceUtility::LoadXML(id);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(layout.data(), layout.size()), tinyxml2::XML_SUCCESS) << "layout " << id;
        std::vector<std::string> formats;
        FormatsOf(document.FirstChildElement(), formats);
        // A layout without formats would otherwise pass with nothing checked.
        EXPECT_FALSE(formats.empty()) << "layout " << id;
        for (const std::string& format : formats)
            check(format.c_str(), "layout " + std::to_string(id));
    }
    // The 3D cells' titles and the status line.
    for (const char* text : {MPRCell::kViewTitle, VRCell::kViewTitle, THDCell::kFusedTitle, StatusText::kScanning,
                             StatusText::kReading, StatusText::kReady, StatusText::kNothingTaken})
        check(text, "title or status");
    // Every way of saying what files refused for want of memory need, figures aside.
    using Rule = QevDatapackage::PixelBudget::Refusal::Rule;
    std::vector<QevDatapackage::MemoryRefusals::Tally> tallies;
    for (const QevDatapackage::PixelBudget::Refusal& refusal :
         std::vector<QevDatapackage::PixelBudget::Refusal>{{Rule::FileShare, 500000000, 0, 200000000},
                                                           {Rule::LeftForImages, 100000000, 0, 400000000, 350000000},
                                                           {Rule::DecoderWorking, 421000000, 287000000, 805000000},
                                                           {Rule::NoMemory, 50000000},
                                                           {Rule::FileShare, 9000, 0, 0}})
    {
        // Each refusal gives two tallies, one holding it once and one holding it twice, so that
        // singular and plural wording are both read.
        QevDatapackage::MemoryRefusals::Tally one, several;
        one.Add(refusal);
        several.Add(refusal, true);
        several.Add(refusal);
        tallies.insert(tallies.end(), {one, several});
    }
    // Files the system gave no memory to be read, alone and after those refused.
    QevDatapackage::MemoryRefusals::Tally notRead;
    notRead.notRead = 2;
    tallies.push_back(notRead);
    // Changes only the copy in the vector; notRead itself stays without refusals and is pushed
    // again as the case of its own.
    tallies.back().Add(QevDatapackage::PixelBudget::Refusal{Rule::FileShare, 500000000, 0, 200000000});
    tallies.push_back(notRead);
    for (const QevDatapackage::MemoryRefusals::Tally& refused : tallies)
    {
        std::string text = MemoryShortText(refused);
        // Digits go before the split, as a figure such as "500" would otherwise count as a word.
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }), text.end());
        check(text.c_str(), "status");
    }

    // With no texts at all, the set of misses would be empty too, and the test would prove
    // nothing.
    EXPECT_GT(checked, 300u);
    std::string list;
    for (const std::string& word : missing)
        list += "\n  " + word;
    EXPECT_TRUE(missing.empty()) << "not among the viewer's words:" << list;
}

TEST(ViewerWords, OrientationLabelsAreOneLetterOfEachAxis)
{
    using QevDatapackage::ViewerWords::IsOrientationLabel;
    // Up to three letters pass, in any order of the axes: "FL" is as good as "RA".
    for (const char32_t* label : {U"L", U"R", U"A", U"P", U"H", U"F", U"RA", U"LPH", U"FL"})
        EXPECT_TRUE(IsOrientationLabel(label));
    // Refused are the empty label, two letters of one axis ("AP", "LR", the H and F of "HFL"),
    // lower case, a foreign letter and a trailing space.
    for (const char32_t* label : {U"", U"AP", U"LR", U"HFL", U"LPHA", U"l", U"LX", U"ALF "})
        EXPECT_FALSE(IsOrientationLabel(label));
}

} // namespace
