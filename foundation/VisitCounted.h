#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace VornDicomCommon
{

/// The elements of VisitCounted arrays read or written on this thread so far, counted as each
/// array ends: what work over a text costs, measured by the data it goes through rather than by
/// steps the work counts itself (tests).
std::size_t& ElementVisits();

/// An array of per-character data that counts each visit of its elements (ElementVisits). It
/// gives no pointer to its elements nor iterators, so no loop over them goes uncounted.
template <typename T>
class VisitCounted
{
public:
    VisitCounted() = default;
    VisitCounted(std::size_t size, const T& value) : m_values(size, value), m_visits(size) {}
    VisitCounted(const VisitCounted& other) : m_values(other.m_values), m_visits(other.m_values.size()) {}
    VisitCounted(VisitCounted&& other) noexcept : m_values(std::move(other.m_values)) {}
    VisitCounted& operator=(const VisitCounted& other)
    {
        m_values = other.m_values;
        m_visits += m_values.size();
        return *this;
    }
    VisitCounted& operator=(VisitCounted&& other) noexcept
    {
        m_values = std::move(other.m_values);
        return *this;
    }
    ~VisitCounted() { ElementVisits() += m_visits; }

    T& operator[](std::size_t i)
    {
        ++m_visits;
        return m_values[i];
    }
    const T& operator[](std::size_t i) const
    {
        ++m_visits;
        return m_values[i];
    }
    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    void assign(std::size_t size, const T& value)
    {
        m_visits += size;
        m_values.assign(size, value);
    }

private:
    std::vector<T> m_values;
    mutable std::size_t m_visits = 0;
};

} // namespace VornDicomCommon
