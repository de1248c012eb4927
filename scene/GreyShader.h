#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/LinearWindow.h"

namespace VornDicomScene
{

// Frame-buffer pixel in memory order blue, green, red, 255, held as one word for single stores.
inline std::uint32_t PackPixel(unsigned char blue, unsigned char green, unsigned char red)
{
    const unsigned char bytes[4] = {blue, green, red, 255};
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

inline void StorePixel(unsigned char* target, std::uint32_t word)
{
    std::memcpy(target, &word, 4);
}

// floor(v + 0.5) for values whose magnitude stays far below 2^62 (samples of 8- to 32-bit images).
inline double RoundHalfUpSmall(double v)
{
    const double y = v + 0.5;
    const double t = static_cast<double>(static_cast<long long>(y));
    return t > y ? t - 1.0 : t;
}

// The linear window and colour table of one call, as frame-buffer words. Every whole value of the
// element type maps through one table: [before the band, the band's values..., after the band],
// indexed by clamp(x - first + 1, 0, count + 1); the band entries take the window arithmetic
// itself, so table and arithmetic give the same bytes. Values outside the type's range (an
// extrapolated edge) and non-finite windows use the arithmetic directly.
class GreyShader
{
public:
    // The most band values a table holds (4 MiB of words); a wider band (32-bit sources) is shaded
    // by the arithmetic.
    static constexpr long long kMaxBandTable = 1 << 20;

    GreyShader(const unsigned char* colorTable, const LinearWindow& window, double typeMin, double typeMax,
               std::vector<std::uint32_t>& tableStorage)
        : m_window(window)
        , m_typeMin(typeMin)
        , m_typeMax(typeMax)
    {
        for (int k = 0; k < 256; ++k)
            m_palette[k] = PackPixel(colorTable[3 * k], colorTable[3 * k + 1], colorTable[3 * k + 2]);
        m_valid = std::isfinite(m_window.low) && std::isfinite(m_window.high);
        if (!m_valid)
            return;
        // The band's whole values: (low, high] rising, [low, high) falling. An empty falling band
        // still splits at high (0 from there on), so its end decides where it starts.
        double first, last;
        if (m_window.falling)
        {
            last = std::ceil(m_window.high) - 1.0;
            first = std::min(std::ceil(m_window.low), last + 1.0);
        }
        else
        {
            first = std::floor(m_window.low) + 1.0;
            last = std::floor(m_window.high);
        }
        // Within the type's range: first .. first + count - 1.
        first = std::min(std::max(first, typeMin), typeMax + 1.0);
        last = std::max(std::min(last, typeMax), typeMin - 1.0);
        m_first = static_cast<long long>(first);
        m_count = last >= first ? static_cast<long long>(last - first) + 1 : 0;
        if (m_count > kMaxBandTable)
        {
            m_tabled = false;
            return;
        }
        tableStorage.resize(static_cast<std::size_t>(m_count) + 2);
        tableStorage[0] = m_palette[m_window.falling ? 255 : 0];
        for (long long k = 0; k < m_count; ++k)
            tableStorage[static_cast<std::size_t>(k) + 1] = m_palette[Index(first + static_cast<double>(k))];
        tableStorage[static_cast<std::size_t>(m_count) + 1] = m_palette[m_window.falling ? 0 : 255];
        m_table = tableStorage.data();
    }

    // One word per value of the element type, indexed by value - type minimum: for sources read at
    // pixel centres, where a plain table look-up per pixel is all that is left. 8- and 16-bit types
    // only.
    void FillDirectTable(std::vector<std::uint32_t>& direct) const
    {
        const long long typeMin = static_cast<long long>(m_typeMin);
        const std::size_t size = static_cast<std::size_t>(static_cast<long long>(m_typeMax) - typeMin + 1);
        direct.resize(size);
        if (!m_valid || !m_tabled)
        {
            for (std::size_t k = 0; k < size; ++k)
                direct[k] = m_palette[Index(static_cast<double>(typeMin + static_cast<long long>(k)))];
            return;
        }
        const std::size_t below = static_cast<std::size_t>(m_first - typeMin);
        const std::size_t band = static_cast<std::size_t>(m_count);
        std::fill(direct.begin(), direct.begin() + below, m_table[0]);
        std::copy(m_table + 1, m_table + 1 + band, direct.begin() + below);
        std::fill(direct.begin() + below + band, direct.end(), m_table[band + 1]);
    }

    // A whole stored value of the element type.
    std::uint32_t ShadeStored(long long value) const
    {
        if (!m_valid || !m_tabled)
            return m_palette[Index(static_cast<double>(value))];
        const long long k = std::min(std::max(value - m_first + 1, 0LL), m_count + 1);
        return m_table[k];
    }

    // A bilinear sample.
    std::uint32_t Shade(double value) const
    {
        const double x = RoundHalfUpSmall(value);
        if (m_valid && x >= m_typeMin && x <= m_typeMax)
            return ShadeStored(static_cast<long long>(x));
        return m_palette[Index(x)];
    }

    /// Shade's scalars by value: copied into a loop's locals, the compiler keeps them in registers
    /// across the stores into a frame buffer (which may alias any memory it could reload them from).
    struct Fast
    {
        const std::uint32_t* table;
        long long first;
        long long count;
        double typeMin;
        double typeMax;
        bool valid;
        const GreyShader* shader;

        std::uint32_t operator()(double value) const
        {
            const double x = RoundHalfUpSmall(value);
            if (valid && x >= typeMin && x <= typeMax)
            {
                const long long k = static_cast<long long>(x) - first + 1;
                return table[k < 0 ? 0 : (k > count + 1 ? count + 1 : k)];
            }
            return shader->Shade(value);
        }
    };
    Fast GetFast() const { return Fast{m_table, m_first, m_count, m_typeMin, m_typeMax, m_valid && m_tabled, this}; }

private:
    unsigned char Index(double x) const { return m_window.Apply(x); }

    LinearWindow m_window;
    double m_typeMin;
    double m_typeMax;
    std::uint32_t m_palette[256];
    bool m_valid = false;
    bool m_tabled = true;
    long long m_first = 0;
    long long m_count = 0;
    const std::uint32_t* m_table = nullptr;
};

/// The grey table of one thread, reused from call to call (the storage GreyShader fills).
std::vector<std::uint32_t>& LutStorage();

/// The 768-byte table whose entry k is (k, k, k): what a missing colour table stands for.
const unsigned char* GreyRamp();

} // namespace VornDicomScene
