#include "platform/WheelAccumulator.h"

int WheelAccumulator::Add(int delta)
{
    if ((delta > 0 && m_rest < 0) || (delta < 0 && m_rest > 0))
        m_rest = 0;
    // In 64 bits, so that an extreme delta cannot overflow the sum.
    const long long sum = static_cast<long long>(m_rest) + delta;
    const long long whole = sum / kNotch * kNotch; // truncates towards zero
    constexpr long long kMostWhole = 2147483647LL / kNotch * kNotch;
    if (whole > kMostWhole || whole < -kMostWhole)
    {
        m_rest = 0;
        return static_cast<int>(whole > 0 ? kMostWhole : -kMostWhole);
    }
    m_rest = static_cast<int>(sum - whole);
    return static_cast<int>(whole);
}
