#include "dicomdata/records/RankedMap.h"

#include <algorithm>

namespace QevDatapackage
{

void TextRanks::Insert(const std::string* text)
{
    // xorshift: any sequence unrelated to the texts keeps the tree balanced in expectation.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    m_nodes.push_back(Node{text, {kNone, kNone}, 1, m_random});
    m_root = InsertBelow(m_root, static_cast<std::uint32_t>(m_nodes.size() - 1));
}

// Inserts `node` into the subtree at `at`, keeping the higher priorities above; the subtree's new top.
std::uint32_t TextRanks::InsertBelow(std::uint32_t at, std::uint32_t node)
{
    if (at == kNone)
        return node;
    const int side = *m_nodes[node].text < *m_nodes[at].text ? 0 : 1;
    const std::uint32_t below = InsertBelow(m_nodes[at].child[side], node);
    m_nodes[at].child[side] = below;
    if (m_nodes[below].priority <= m_nodes[at].priority)
    {
        Resize(at);
        return at;
    }
    // Rotated: the child goes on top, `at` below it on the other side.
    m_nodes[at].child[side] = m_nodes[below].child[1 - side];
    m_nodes[below].child[1 - side] = at;
    Resize(at);
    Resize(below);
    return below;
}

void TextRanks::Resize(std::uint32_t node)
{
    m_nodes[node].size = 1 + Size(m_nodes[node].child[0]) + Size(m_nodes[node].child[1]);
}

std::size_t TextRanks::Rank(const std::string& text) const
{
    std::size_t before = 0;
    for (std::uint32_t at = m_root; at != kNone;)
    {
        const Node& node = m_nodes[at];
        if (text <= *node.text)
        {
            at = node.child[0];
        }
        else
        {
            before += Size(node.child[0]) + 1;
            at = node.child[1];
        }
    }
    return before;
}

std::size_t TextRanks::Height() const
{
    return HeightBelow(m_root);
}

std::size_t TextRanks::HeightBelow(std::uint32_t node) const
{
    return node == kNone ? 0 : 1 + std::max(HeightBelow(m_nodes[node].child[0]), HeightBelow(m_nodes[node].child[1]));
}

} // namespace QevDatapackage
