/*
 * Turns a set of keys into the automaton that the searches walk. The constructor grows a trie,
 * links its nodes by level, and then packs the edges into m_edges and m_rootTable. Child depends
 * on those two, so the building steps use their own lookup.
 */
#include "foundation/MultiKeySearch.h"

#include <algorithm>

namespace VornDicomCommon
{

// The root exists even without keys. Its index 0 can also mean "no child", because no edge leads
// back to it.
MultiKeySearch::MultiKeySearch() : m_nodes(1), m_rootTable(kRootTable, 0)
{
}

MultiKeySearch::MultiKeySearch(const std::vector<std::u32string>& keys) : MultiKeySearch()
{
    // The trie, with each node's edges apart while it grows.
    std::vector<std::vector<Edge>> children(1);
    const auto child = [&children](std::uint32_t node, char32_t c) -> std::uint32_t {
        for (const Edge& edge : children[node])
            if (edge.character == c)
                return edge.node;
        return 0;
    };
    for (std::size_t k = 0; k < keys.size(); ++k)
    {
        const std::u32string& key = keys[k];
        if (key.empty())
            continue;
        std::uint32_t node = 0;
        for (const char32_t c : key)
        {
            std::uint32_t next = child(node, c);
            if (next == 0)
            {
                // m_nodes and children grow together, so one index serves both.
                next = static_cast<std::uint32_t>(m_nodes.size());
                m_nodes.emplace_back();
                children.emplace_back();
                children[node].push_back(Edge{c, next});
            }
            node = next;
        }
        // A later equal key ends at the same node and leaves the first number in place.
        if (m_nodes[node].key == kNoKey)
            m_nodes[node].key = static_cast<std::uint32_t>(k);
    }

    // Fail and report links, a level at a time: a node's fail node is shallower than itself.
    std::vector<std::uint32_t> level;
    // Nodes of depth one keep fail 0, as they have no shorter non-empty suffix.
    for (const Edge& edge : children[0])
        level.push_back(edge.node);
    while (!level.empty())
    {
        std::vector<std::uint32_t> next;
        for (const std::uint32_t node : level)
            for (const Edge& edge : children[node])
            {
                // With the keys "he" and "she", the node for "she" gets fail and report pointing
                // to "he", so the text "she" yields both.
                std::uint32_t fail = m_nodes[node].fail;
                while (fail != 0 && child(fail, edge.character) == 0)
                    fail = m_nodes[fail].fail;
                fail = child(fail, edge.character);
                Node& target = m_nodes[edge.node];
                target.fail = fail;
                target.report = m_nodes[fail].key != kNoKey ? fail : m_nodes[fail].report;
                next.push_back(edge.node);
            }
        level = std::move(next);
    }

    for (std::size_t node = 0; node < children.size(); ++node)
    {
        std::vector<Edge>& edges = children[node];
        // Child halves long edge lists and needs this order.
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.character < b.character; });
        m_nodes[node].firstEdge = static_cast<std::uint32_t>(m_edges.size());
        m_nodes[node].edgeCount = static_cast<std::uint32_t>(edges.size());
        m_edges.insert(m_edges.end(), edges.begin(), edges.end());
    }
    for (const Edge& edge : children[0])
        if (edge.character < kRootTable)
            m_rootTable[edge.character] = edge.node;
}

// Follows children only, never fail links, so the whole input must be a key; a mere prefix or an
// empty input gives kNoKey.
std::uint32_t MultiKeySearch::Find(const char32_t* key, std::size_t size) const
{
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        node = Child(node, key[i]);
        if (node == 0)
            return kNoKey;
    }
    return m_nodes[node].key;
}

} // namespace VornDicomCommon
