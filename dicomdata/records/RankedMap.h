#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QevDatapackage
{

/// The order of texts kept elsewhere, which must stay where they are while it lives (the keys of a
/// std::map do): a text's rank, the number of texts before it, in logarithmic time. A balanced
/// search tree whose nodes count the texts below them (a treap: its shape is that of texts
/// inserted in a random order, whatever order they come in).
class TextRanks
{
public:
    /// `text` must not be there yet.
    void Insert(const std::string* text);
    /// The texts before `text`, which need not be there.
    std::size_t Rank(const std::string& text) const;
    /// The longest path from the top, in nodes (for tests).
    std::size_t Height() const;

private:
    struct Node
    {
        const std::string* text;
        std::uint32_t child[2]; // before, after
        std::uint32_t size;     // of the subtree
        std::uint32_t priority;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::uint32_t InsertBelow(std::uint32_t at, std::uint32_t node);
    std::uint32_t Size(std::uint32_t node) const { return node == kNone ? 0 : m_nodes[node].size; }
    void Resize(std::uint32_t node);
    std::size_t HeightBelow(std::uint32_t node) const;

    std::vector<Node> m_nodes;
    std::uint32_t m_root = kNone;
    std::uint32_t m_random = 2463534242u;
};

/// A map by text key that also tells where a key stands (`Rank`) in logarithmic time: the data
/// tree reports where a new study or series stands among thousands without walking them. Iterates
/// in key order, as a std::map.
template <class Value>
class RankedMap
{
public:
    using Map = std::map<std::string, Value>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    RankedMap() = default;
    // The ranks point into the map's keys.
    RankedMap(const RankedMap&) = delete;
    RankedMap& operator=(const RankedMap&) = delete;

    std::pair<iterator, bool> insert(typename Map::value_type entry)
    {
        const std::pair<iterator, bool> inserted = m_map.insert(std::move(entry));
        if (inserted.second)
            m_ranks.Insert(&inserted.first->first);
        return inserted;
    }
    Value& operator[](const std::string& key) { return insert({key, Value()}).first->second; }

    /// The keys before `key`.
    std::size_t Rank(const std::string& key) const { return m_ranks.Rank(key); }

    iterator find(const std::string& key) { return m_map.find(key); }
    const_iterator find(const std::string& key) const { return m_map.find(key); }
    iterator begin() { return m_map.begin(); }
    iterator end() { return m_map.end(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }

private:
    Map m_map;
    TextRanks m_ranks;
};

} // namespace QevDatapackage
