/*
 * Tests the search for many keys in one text by comparing it with a plain brute-force search over
 * the same input. An occurrence is the position just past its end together with the key's number,
 * its index in the list given to the constructor. Both results are put in the same order, by end
 * and then by key number, before they are compared. Separate tests cover narrow text, the lookup
 * of a whole key, and a bound on the number of steps.
 */
#include <gtest/gtest.h>

#include "foundation/MultiKeySearch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace
{

using VornDicomCommon::MultiKeySearch;
using Occurrences = std::vector<std::pair<std::size_t, std::uint32_t>>; // end, key

// Every occurrence, key by key and place by place, in the order of their ends.
Occurrences BruteForce(const std::vector<std::u32string>& keys, const std::u32string& text)
{
    Occurrences found;
    for (std::size_t end = 1; end <= text.size(); ++end)
        for (std::uint32_t k = 0; k < keys.size(); ++k)
        {
            const std::u32string& key = keys[k];
            // Equal keys are reported once, under the lowest number. For ab, ab, b in "abab" that
            // gives (2, 0), (2, 2), (4, 0), (4, 2), and key 1 never appears.
            bool earlier = false;
            for (std::uint32_t j = 0; j < k; ++j)
                earlier = earlier || keys[j] == key;
            // The size is compared with end before the subtraction, which would wrap around for a
            // key longer than the text so far. An empty key never counts as found.
            if (!key.empty() && !earlier && key.size() <= end && text.compare(end - key.size(), key.size(), key) == 0)
                found.emplace_back(end, k);
        }
    return found;
}

Occurrences Searched(const MultiKeySearch& search, const std::u32string& text)
{
    Occurrences found;
    search.Search(text.data(), text.size(), [&found](std::size_t end, std::uint32_t key) {
        found.emplace_back(end, key);
        return true;
    });
    // At one end the longer keys come first; the brute force lists them by number.
    for (auto first = found.begin(); first != found.end();)
    {
        // Sorts only within a run of equal ends, so a wrong order of the ends themselves still
        // fails the test. In "she", with he as 0 and she as 1, both end at 3 and arrive as 1, 0;
        // they leave as 0, 1.
        auto last = first;
        while (last != found.end() && last->first == first->first)
            ++last;
        std::sort(first, last);
        first = last;
    }
    return found;
}

struct SearchCase
{
    const char* name;
    std::vector<std::u32string> keys;
    std::u32string text;
};

class MultiKeySearchTest : public ::testing::TestWithParam<SearchCase>
{
};

TEST_P(MultiKeySearchTest, FindsWhatTheBruteForceFinds)
{
    const SearchCase& c = GetParam();
    const MultiKeySearch search(c.keys);
    EXPECT_EQ(Searched(search, c.text), BruteForce(c.keys, c.text));
    EXPECT_EQ(search.Occurs(c.text.data(), c.text.size()), !BruteForce(c.keys, c.text).empty());
}

// SelfOverlapping expects a 6 times, aa 5 times and aaa 4 times. SuffixOfAnother ends in a cut-off
// smit that must yield nothing. ManyEdgesAtOneNode has ten keys with the same first letter, and
// one that starts with U+0430, which looks like a but is a different character.
INSTANTIATE_TEST_SUITE_P(
    Keys, MultiKeySearchTest,
    ::testing::Values(SearchCase{"Nested", {U"he", U"she", U"his", U"hers"}, U"ushershishe"},
                      SearchCase{"SelfOverlapping", {U"aa", U"aaa", U"a"}, U"aaaaaa"},
                      SearchCase{"SuffixOfAnother", {U"smith", U"ith", U"jsmith"}, U"jsmithsmithsmit"},
                      SearchCase{"EqualKeysOnce", {U"ab", U"ab", U"b"}, U"abab"},
                      SearchCase{"EmptyKey", {U"", U"x"}, U"xyx"}, SearchCase{"NoKeys", {}, U"anything"},
                      SearchCase{"BeyondAscii", {U"иванов", U"ван", U"山田"}, U"иванова山田太郎ван"},
                      SearchCase{"ManyEdgesAtOneNode",
                                 {U"ab", U"ac", U"ad", U"ae", U"af", U"ag", U"ah", U"ai", U"aj", U"ak", U"\u0430z"},
                                 U"akajaiahagafaeadacab\u0430z"}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(MultiKeySearch, AnAsciiTextIsSearchedAsItsCharacters)
{
    const MultiKeySearch search({U"pid42", U"smith"});
    const std::string text = "xxpid42smith";
    std::vector<std::size_t> ends;
    search.Search(text.data(), text.size(), [&ends](std::size_t end, std::uint32_t) {
        ends.push_back(end);
        return true;
    });
    // The keys are 32-bit strings and the text is made of chars, yet they match: pid42 ends at 2 +
    // 5 = 7 and smith at 7 + 5 = 12.
    EXPECT_EQ(ends, (std::vector<std::size_t>{7, 12}));
    EXPECT_FALSE(search.Occurs("pid4", 4));
}

TEST(MultiKeySearch, FindsAKeyItself)
{
    const MultiKeySearch search({U"smith", U"smithjohn", U"john"});
    // Find compares the whole string with the keys. Both smith and john occur inside smithjohn,
    // but only key 1 equals it; a mere start such as smit or an empty string gives kNoKey.
    EXPECT_EQ(search.Find(U"smithjohn", 9), 1u);
    EXPECT_EQ(search.Find(U"john", 4), 2u);
    EXPECT_EQ(search.Find(U"smit", 4), MultiKeySearch::kNoKey);
    EXPECT_EQ(search.Find(U"", 0), MultiKeySearch::kNoKey);
}

// However the text repeats a key, or a key's start, the steps are the characters and the
// occurrences found.
TEST(MultiKeySearch, StepsAreTheTextsLengthAndTheOccurrences)
{
    const MultiKeySearch search({U"aaaab", U"aa", U"ab"});
    for (const std::size_t size : {1000u, 4000u})
    {
        const std::u32string text(size, U'a');
        std::size_t occurrences = 0;
        const std::size_t steps = search.Search(text.data(), text.size(), [&occurrences](std::size_t, std::uint32_t) {
            ++occurrences;
            return true;
        });
        // Only aa occurs, once at each end from 2 on, which makes 999 for a text of 1000.
        EXPECT_EQ(occurrences, size - 1);
        // For 1000 characters the limit is 2000 + 999 = 2999 steps, even though the start aaaa of
        // the first key keeps matching and its b never comes.
        EXPECT_LE(steps, 2 * size + occurrences) << size;
    }
}

} // namespace
