#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VornDicomCommon
{

/// Every occurrence of any of a set of keys in a text, found in one pass over the text
/// (Aho-Corasick): the cost is the text's length plus the occurrences found, whatever the text
/// repeats and however many keys there are. Its memory is that of the keys. Made once; then const,
/// and usable on several threads at once.
class MultiKeySearch
{
public:
    static constexpr std::uint32_t kNoKey = static_cast<std::uint32_t>(-1);

    /// Finds nothing.
    MultiKeySearch();
    /// Finds `keys`; key k is reported as k. An empty key is never found; of equal keys only the
    /// first is reported.
    explicit MultiKeySearch(const std::vector<std::u32string>& keys);

    bool IsEmpty() const { return m_nodes.size() <= 1; }

    /// Calls `found(end, key)` for each occurrence of a key that ends before text[end], in the
    /// order of `end`; stops early when `found` returns false. `Character` is char32_t or char (an
    /// ASCII text). Returns the steps taken: characters read, moves back to a shorter match, and
    /// occurrences reported.
    template <typename Character, typename Found>
    std::size_t Search(const Character* text, std::size_t size, Found&& found) const
    {
        std::size_t steps = size;
        std::uint32_t node = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            const char32_t c = Code(text[i]);
            for (;;)
            {
                const std::uint32_t next = Child(node, c);
                if (next != 0 || node == 0)
                {
                    node = next;
                    break;
                }
                node = m_nodes[node].fail;
                ++steps;
            }
            for (std::uint32_t at = m_nodes[node].key != kNoKey ? node : m_nodes[node].report; at != 0;
                 at = m_nodes[at].report)
            {
                ++steps;
                if (!found(i + 1, m_nodes[at].key))
                    return steps;
            }
        }
        return steps;
    }

    /// Whether any key occurs in `text`.
    template <typename Character>
    bool Occurs(const Character* text, std::size_t size) const
    {
        bool any = false;
        Search(text, size, [&any](std::size_t, std::uint32_t) { return !(any = true); });
        return any;
    }

    /// The search's state after `node` (0 at the start) reads `c`, and whether a key ends there:
    /// a text may be read a piece at a time, or in several spellings at once.
    std::uint32_t Next(std::uint32_t node, char32_t c) const
    {
        for (;;)
        {
            const std::uint32_t next = Child(node, c);
            if (next != 0 || node == 0)
                return next;
            node = m_nodes[node].fail;
        }
    }
    bool EndsKey(std::uint32_t node) const { return m_nodes[node].key != kNoKey || m_nodes[node].report != 0; }

    /// The number of the key that is `key` itself; kNoKey when none is.
    std::uint32_t Find(const char32_t* key, std::size_t size) const;

private:
    struct Node
    {
        std::uint32_t firstEdge = 0;
        std::uint32_t edgeCount = 0;
        std::uint32_t fail = 0;     // the node of the longest proper suffix that is in the trie
        std::uint32_t report = 0;   // the nearest node on the fail chain that ends a key; 0: none
        std::uint32_t key = kNoKey; // the key that ends here
    };
    struct Edge
    {
        char32_t character;
        std::uint32_t node;
    };

    static char32_t Code(char c) { return static_cast<char32_t>(static_cast<unsigned char>(c)); }
    static char32_t Code(char32_t c) { return c; }

    /// The child of `node` by `c`; 0 (the root) when there is none.
    std::uint32_t Child(std::uint32_t node, char32_t c) const
    {
        if (node == 0 && c < kRootTable)
            return m_rootTable[c];
        const Node& n = m_nodes[node];
        const Edge* begin = m_edges.data() + n.firstEdge;
        const Edge* end = begin + n.edgeCount;
        if (n.edgeCount > kEdgesScanned)
        {
            // Sorted by character.
            while (begin < end)
            {
                const Edge* middle = begin + (end - begin) / 2;
                if (middle->character < c)
                    begin = middle + 1;
                else
                    end = middle;
            }
            return begin != m_edges.data() + n.firstEdge + n.edgeCount && begin->character == c ? begin->node : 0;
        }
        for (const Edge* e = begin; e != end; ++e)
            if (e->character == c)
                return e->node;
        return 0;
    }

    static constexpr char32_t kRootTable = 128;       // the root's children by ASCII character, in a table
    static constexpr std::uint32_t kEdgesScanned = 8; // more are searched by halves

    std::vector<Node> m_nodes; // the root first
    std::vector<Edge> m_edges; // each node's edges together
    std::vector<std::uint32_t> m_rootTable;
};

} // namespace VornDicomCommon
