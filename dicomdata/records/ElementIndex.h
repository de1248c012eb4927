#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DcmElement;
class DcmItem;
class DcmSequenceOfItems;
class DcmTagKey;

namespace QevDatapackage
{

/// Elements found by tag with a binary search, gathered in one pass over their item: the toolkit's
/// own search compares every element of the item from the first, so that a dataset of a million
/// elements would cost a million steps a lookup. Holds plain pointers: whatever holds the index
/// keeps the dataset alive and unchanged. Reading it needs no lock.
class ElementIndex
{
public:
    ElementIndex() = default;

    /// The elements of the top level of `item` (none for null).
    static ElementIndex OfItem(DcmItem* item);
    /// The elements inside the functional groups item `groups` (a shared or per-frame one, none
    /// for null): those of each item of each of its sequences, the first of each tag.
    static ElementIndex OfFunctionalGroups(DcmItem* groups);

    /// Null when absent.
    DcmElement* Find(const DcmTagKey& tag) const;
    std::size_t Size() const { return m_keys.size(); }
    /// The elements in ascending order of their tags, which is the order an item stores them in.
    DcmElement* ElementAt(std::size_t position) const { return m_elements[position]; }
    /// Group << 16 | element of each, ascending.
    const std::vector<std::uint32_t>& Keys() const { return m_keys; }

    // As the toolkit's DcmItem::findAndGet... of the item's top level: false when the element is
    // absent or its value unreadable, the output then emptied or 0.
    bool GetOFString(const DcmTagKey& tag, std::string& value, unsigned long position = 0) const;
    /// All values separated by "\".
    bool GetOFStringArray(const DcmTagKey& tag, std::string& value) const;
    bool GetUint16(const DcmTagKey& tag, std::uint16_t& value) const;
    bool GetSint16(const DcmTagKey& tag, std::int16_t& value) const;
    bool GetSint32(const DcmTagKey& tag, std::int32_t& value) const;
    /// Null unless the element is a sequence.
    DcmSequenceOfItems* FindSequence(const DcmTagKey& tag) const;

private:
    // Among elements of one tag the first added stays.
    void Add(DcmElement* element);
    void Seal();

    std::vector<std::uint32_t> m_keys; // group << 16 | element, ascending
    std::vector<DcmElement*> m_elements;
};

/// Calls `visit` with each element of each item of each sequence among the elements of `groups`
/// (a functional groups item; nothing for null), in order, until it returns true; true then. Steps
/// through each list once, where taking elements or items by their number steps from the first.
bool VisitFunctionalGroupElements(DcmItem* groups, const std::function<bool(DcmElement*)>& visit);

} // namespace QevDatapackage
