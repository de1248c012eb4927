#include "dicomdata/records/RankedMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

using QevDatapackage::RankedMap;

namespace
{

std::string Key(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06d", i);
    return text;
}

struct OrderCase
{
    const char* name;
    std::vector<int> (*order)(int count);
};

void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.name;
}

class RankedMapOrder : public ::testing::TestWithParam<OrderCase>
{
};

// Whatever order the keys come in, each one's rank is the number of keys before it, present or
// not, and the map walks them in order; a key inserted again changes nothing.
TEST_P(RankedMapOrder, RanksEveryKeyByTheKeysBeforeIt)
{
    constexpr int kKeys = 2000;
    RankedMap<int> map;
    std::set<std::string> seen;
    for (const int i : GetParam().order(kKeys))
    {
        // Even keys only: the odd ones between them are absent.
        const std::string key = Key(2 * i);
        EXPECT_TRUE(map.insert({key, i}).second);
        seen.insert(key);
        ASSERT_EQ(map.Rank(key), static_cast<std::size_t>(std::distance(seen.begin(), seen.find(key)))) << key;
    }
    EXPECT_FALSE(map.insert({Key(10), -1}).second);
    map[Key(12)] = -2;
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kKeys));
    for (int i = 0; i <= 2 * kKeys; ++i)
        ASSERT_EQ(map.Rank(Key(i)), static_cast<std::size_t>((i + 1) / 2)) << i;
    EXPECT_EQ(map.find(Key(10))->second, 5);
    EXPECT_EQ(map.find(Key(12))->second, -2);
    EXPECT_EQ(map.find(Key(11)), map.end());
    int next = 0;
    for (const auto& entry : map)
        ASSERT_EQ(entry.first, Key(2 * next++));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RankedMapOrder,
    ::testing::Values(OrderCase{"Ascending",
                                [](int count) {
                                    std::vector<int> order(count);
                                    for (int i = 0; i < count; ++i)
                                        order[i] = i;
                                    return order;
                                }},
                      OrderCase{"Descending",
                                [](int count) {
                                    std::vector<int> order(count);
                                    for (int i = 0; i < count; ++i)
                                        order[i] = count - 1 - i;
                                    return order;
                                }},
                      OrderCase{"Shuffled",
                                [](int count) {
                                    std::vector<int> order(count);
                                    for (int i = 0; i < count; ++i)
                                        order[i] = i;
                                    std::shuffle(order.begin(), order.end(), std::mt19937(7));
                                    return order;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys that come in order (a folder's series numbers) would make a plain search tree a list: the
// work per key added and per rank stays logarithmic.
TEST(RankedMap, StaysShallowForKeysThatComeInOrder)
{
    for (const bool descending : {false, true})
    {
        constexpr int kKeys = 100000;
        QevDatapackage::TextRanks ranks;
        std::vector<std::string> keys;
        keys.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i)
            keys.push_back(Key(descending ? kKeys - i : i));
        for (const std::string& key : keys)
            ranks.Insert(&key);
        EXPECT_LE(ranks.Height(), static_cast<std::size_t>(4 * std::log2(kKeys))) << descending;
    }
}

} // namespace
