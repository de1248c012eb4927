/*
 * Gathers the elements of an item, or of all items of functional group sequences, into two
 * parallel arrays: tag keys in ascending order without duplicates, and the matching element
 * pointers. Both factories call Add for each element and then Seal, which sets up the order that
 * Find's binary search relies on. The typed getters go through Find and report an absent tag and
 * an unreadable value alike. The index does not own the elements, so their dataset must outlive it
 * and keep them in place.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/ElementIndex.h"

#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace QevDatapackage
{

namespace
{

// Group in the upper 16 bits, element in the lower, so that numeric order is tag order:
// (0028,0010) becomes 0x00280010.
std::uint32_t KeyOf(const DcmTagKey& tag)
{
    return static_cast<std::uint32_t>(tag.getGroup()) << 16 | tag.getElement();
}

// The first value, as the toolkit's findAndGet... reads a number: 0 when there is none.
template <typename Number>
bool ReadNumber(DcmElement* element, Number& value, OFCondition (DcmElement::*get)(Number&, unsigned long))
{
    // Accepts null, so the getters can pass on the result of Find unchecked. The call through the
    // member pointer is virtual and reaches the element's own VR class.
    if (!element || (element->*get)(value, 0).bad())
    {
        value = 0;
        return false;
    }
    return true;
}

} // namespace

// Walks three levels: the sequences in `groups`, their items, and the elements of those. It stops
// with true as soon as `visit` returns true; false means that everything was visited or `groups`
// is null.
bool VisitFunctionalGroupElements(DcmItem* groups, const std::function<bool(DcmElement*)>& visit)
{
    if (!groups)
        return false;
    for (DcmObject* group = groups->nextInContainer(nullptr); group; group = groups->nextInContainer(group))
    {
        // Guards the cast below; elements lying directly beside the sequences are not visited.
        if (group->ident() != EVR_SQ)
            continue;
        auto* sequence = static_cast<DcmSequenceOfItems*>(group);
        for (DcmObject* item = sequence->nextInContainer(nullptr); item; item = sequence->nextInContainer(item))
        {
            for (DcmObject* element = item->nextInContainer(nullptr); element; element = item->nextInContainer(element))
            {
                if (visit(static_cast<DcmElement*>(element)))
                    return true;
            }
        }
    }
    return false;
}

ElementIndex ElementIndex::OfItem(DcmItem* item)
{
    ElementIndex index;
    if (!item)
        return index;
    index.m_keys.reserve(item->card());
    index.m_elements.reserve(item->card());
    for (DcmObject* element = item->nextInContainer(nullptr); element; element = item->nextInContainer(element))
        index.Add(static_cast<DcmElement*>(element));
    index.Seal();
    return index;
}

// Puts the elements of all groups into one flat index. A tag found in several items keeps the
// element visited first.
ElementIndex ElementIndex::OfFunctionalGroups(DcmItem* groups)
{
    ElementIndex index;
    // Returns false each time so that the walk goes on to the end.
    VisitFunctionalGroupElements(groups, [&index](DcmElement* element) {
        index.Add(element);
        return false;
    });
    index.Seal();
    return index;
}

// Appends without ordering; lookups are valid only after Seal.
void ElementIndex::Add(DcmElement* element)
{
    m_keys.push_back(KeyOf(element->getTag()));
    m_elements.push_back(element);
}

void ElementIndex::Seal()
{
    // A dataset's items hold their elements in ascending order, each tag once: nothing to sort.
    if (std::adjacent_find(m_keys.begin(), m_keys.end(), std::greater_equal<std::uint32_t>()) != m_keys.end())
    {
        // Sorts positions instead of keys, so that both arrays can be rearranged alike. Equal
        // neighbours lead here too, as greater_equal finds them.
        std::vector<std::size_t> order(m_keys.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        // Stable, so among equal tags the one added first stays in front and is the one kept.
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return m_keys[a] < m_keys[b]; });
        std::vector<std::uint32_t> keys;
        std::vector<DcmElement*> elements;
        keys.reserve(order.size());
        elements.reserve(order.size());
        for (const std::size_t k : order)
        {
            // Keys 5, 3, 5 give the order 1, 0, 2: 3 and the first 5 are taken, and the second 5
            // is dropped with its element.
            if (!keys.empty() && keys.back() == m_keys[k])
                continue;
            keys.push_back(m_keys[k]);
            elements.push_back(m_elements[k]);
        }
        m_keys = std::move(keys);
        m_elements = std::move(elements);
    }
    // Adding without a reserve leaves spare capacity, as does dropping duplicates; nothing is
    // added after this.
    m_keys.shrink_to_fit();
    m_elements.shrink_to_fit();
}

DcmElement* ElementIndex::Find(const DcmTagKey& tag) const
{
    const std::uint32_t key = KeyOf(tag);
    // Finds the first key not below the wanted one, which may be a different tag or the end, hence
    // the check that follows.
    const auto found = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (found == m_keys.end() || *found != key)
        return nullptr;
    return m_elements[static_cast<std::size_t>(found - m_keys.begin())];
}

// On failure `value` is emptied, so no earlier content is left in it.
bool ElementIndex::GetOFString(const DcmTagKey& tag, std::string& value, unsigned long position) const
{
    OFString text;
    DcmElement* element = Find(tag);
    if (!element || element->getOFString(text, position).bad())
    {
        value.clear();
        return false;
    }
    value.assign(text.c_str(), text.length());
    return true;
}

// Gives all values in one string, separated by "\".
bool ElementIndex::GetOFStringArray(const DcmTagKey& tag, std::string& value) const
{
    OFString text;
    DcmElement* element = Find(tag);
    if (!element || element->getOFStringArray(text).bad())
    {
        value.clear();
        return false;
    }
    value.assign(text.c_str(), text.length());
    return true;
}

// An element whose VR cannot give this number type ends like an absent tag, with 0 and false; the
// two getters below do the same.
bool ElementIndex::GetUint16(const DcmTagKey& tag, std::uint16_t& value) const
{
    return ReadNumber(Find(tag), value, &DcmElement::getUint16);
}

bool ElementIndex::GetSint16(const DcmTagKey& tag, std::int16_t& value) const
{
    return ReadNumber(Find(tag), value, &DcmElement::getSint16);
}

bool ElementIndex::GetSint32(const DcmTagKey& tag, std::int32_t& value) const
{
    return ReadNumber(Find(tag), value, &DcmElement::getSint32);
}

DcmSequenceOfItems* ElementIndex::FindSequence(const DcmTagKey& tag) const
{
    DcmElement* element = Find(tag);
    // The ident check makes the downcast valid; a tag present with another VR counts as not found.
    return element && element->ident() == EVR_SQ ? static_cast<DcmSequenceOfItems*>(element) : nullptr;
}

} // namespace QevDatapackage
