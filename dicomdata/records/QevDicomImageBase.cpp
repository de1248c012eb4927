/*
 * Keeps the state image records have in common and answers from plain fields wherever it can. A
 * derived record fills the protected fields, then has UpdateValueRange scan its pixels with the
 * sample type that its bit depth and sign select. Modality and the SUV calculator come from the
 * series instead, through a weak link set after construction, and turn out empty or null without
 * it. No lock guards the fields, so filling them and linking the series must be finished before
 * other threads read the record.
 */
#include "dicomdata/records/QevDicomImageBase.h"

#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/DefaultPalettes.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace QevDatapackage
{

namespace
{

// One pass; the reduction form lets the compiler use vector min/max.
#define KASTORIN_SCAN_RANGE_BODY(T)                                                                        \
    const T* p = reinterpret_cast<const T*>(data);                                                        \
    T lo = p[0];                                                                                          \
    T hi = p[0];                                                                                          \
    _Pragma("omp simd reduction(min : lo) reduction(max : hi)") for (std::uint64_t i = 0; i < count; ++i) \
    {                                                                                                     \
        lo = p[i] < lo ? p[i] : lo;                                                                       \
        hi = p[i] > hi ? p[i] : hi;                                                                       \
    }                                                                                                     \
    minValue = static_cast<double>(lo);                                                                   \
    maxValue = static_cast<double>(hi);

// Needs at least one element, because both bounds start from p[0] before the loop;
// UpdateValueRange turns a count of zero away.
template <typename T>
void ScanRangeDefault(const unsigned char* data, std::uint64_t count, double& minValue, double& maxValue)
{
    KASTORIN_SCAN_RANGE_BODY(T)
}

#if defined(__x86_64__) && defined(__GNUC__)
// The scan runs for every image loaded; plain SSE2 has to emulate most min/max instructions.
// Chosen at run time (no ifunc: resolvers run before the sanitizers are ready).
template <typename T>
__attribute__((target("avx2"))) void ScanRangeAvx2(const unsigned char* data, std::uint64_t count, double& minValue,
                                                   double& maxValue)
{
    // The macro puts the loop into this function's own body, so the avx2 target covers it. Calling
    // this on a processor without AVX2 would hit an illegal instruction, hence the check in
    // ScanRange.
    KASTORIN_SCAN_RANGE_BODY(T)
}

template <typename T>
void ScanRange(const unsigned char* data, std::uint64_t count, double& minValue, double& maxValue)
{
    // Initialised once per sample type, and safely when several threads arrive together; later
    // scans only test the flag.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2)
        ScanRangeAvx2<T>(data, count, minValue, maxValue);
    else
        ScanRangeDefault<T>(data, count, minValue, maxValue);
}
#else
template <typename T>
void ScanRange(const unsigned char* data, std::uint64_t count, double& minValue, double& maxValue)
{
    ScanRangeDefault<T>(data, count, minValue, maxValue);
}
#endif

} // namespace

std::string CreateGuidText()
{
    try
    {
        // One generator per thread: records are made on the loader threads and the UI thread.
        thread_local std::mt19937_64 generator{std::random_device{}()};
        // Two draws supply 128 bits, of which six are overwritten by version and variant. With
        // high = 0x1A2B3C4D5E6F7A8B the first three groups are 1A2B3C4D, 5E6F and 4a8b: the 7
        // gives way to the version digit.
        const std::uint64_t high = generator();
        const std::uint64_t low = generator();
        const unsigned data1 = static_cast<unsigned>(high >> 32);
        const unsigned data2 = static_cast<unsigned>((high >> 16) & 0xFFFF);
        // Version 4 in the third group, RFC 4122 variant in the fourth.
        const unsigned data3 = static_cast<unsigned>((high & 0x0FFF) | 0x4000);
        unsigned char data4[8];
        for (int i = 0; i < 8; ++i)
            data4[i] = static_cast<unsigned char>(low >> (56 - 8 * i));
        // Forces the top two bits to binary 10, so the byte lies between 80 and BF; 0xDC, for
        // instance, becomes 0x9C.
        data4[0] = static_cast<unsigned char>((data4[0] & 0x3F) | 0x80);
        char buffer[64] = {0};
        // The third group is printed in lower case and the others in upper case, which matters to
        // anyone comparing identifiers as text. The result is 38 characters, well within the
        // buffer.
        std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                      data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
        return buffer;
    }
    catch (const std::exception&)
    {
        // std::random_device may throw while seeding. The thread's generator then stays
        // uninitialised, so the next call on that thread tries again.
        return std::string();
    }
}

QevDicomImageBase::QevDicomImageBase()
    : m_identifier(CreateGuidText())
{
}

QevDicomImageBase::~QevDicomImageBase() = default;

double QevDicomImageBase::GetRescaleSlope() const { return m_rescaleSlope; }
double QevDicomImageBase::GetRescaleIntercept() const { return m_rescaleIntercept; }
int QevDicomImageBase::GetPixelRepresentation() const { return m_pixelRepresentation; }
int QevDicomImageBase::GetSamplesPerPixel() const { return m_samplesPerPixel; }
int QevDicomImageBase::GetBitsAllocated() const { return m_bitsAllocated; }
double QevDicomImageBase::GetMinValue() const { return m_minValue; }
double QevDicomImageBase::GetMaxValue() const { return m_maxValue; }

std::string QevDicomImageBase::GetModality() const
{
    if (auto series = GetSeries())
        return series->GetModality();
    return std::string();
}

void QevDicomImageBase::GetDefaultWindow(double& width, double& center) const
{
    width = m_defaultWindowWidth;
    center = m_defaultWindowCenter;
}

std::shared_ptr<DicomSUVCalculator> QevDicomImageBase::GetSUVCalculator() const
{
    auto series = GetSeries();
    if (!series)
        return nullptr;
    // The lock fails when no shared_ptr owns the record, as during its construction or
    // destruction; the caller then gets null.
    std::shared_ptr<const QevDicomImageBase> self = weak_from_this().lock();
    if (!self)
        return nullptr;
    return series->ConfigureSUVCalculator_i(self);
}

bool QevDicomImageBase::IsGeometryValid() const { return true; }
bool QevDicomImageBase::IsInverted() const { return false; }
std::string QevDicomImageBase::GetBodyPartExamined() const { return m_bodyPartExamined; }

const unsigned char* QevDicomImageBase::GetDefaultPalette() const
{
    // Runs before either palette is fetched. IsInverted() is virtual, so a derived record changes
    // the palette by overriding that alone.
    VornDicomCommon::InitDefaultPalettes();
    return IsInverted() ? VornDicomCommon::GetDefaultInvertedPalette() : VornDicomCommon::GetDefaultGreyPalette();
}

std::shared_ptr<QevDicomSeries> QevDicomImageBase::GetSeries() const
{
    return m_series.lock();
}

void QevDicomImageBase::SetSeries(const std::weak_ptr<QevDicomSeries>& series)
{
    m_series = series;
}

const std::string& QevDicomImageBase::GetIdentifier() const
{
    return m_identifier;
}

void QevDicomImageBase::UpdateValueRange(std::uint64_t count)
{
    // An early return leaves the range as it was. On a new record that is 65535 / -65535, a
    // minimum above the maximum, which marks it as not computed.
    const unsigned char* data = GetPixelData();
    if (m_samplesPerPixel != 1 || !data || count == 0)
        return;
    // The sign decides how the same bits are read: 0xFFFF counts as 65535 unsigned but -1 signed.
    // Other combinations leave the range untouched. Values of up to 32 bits fit a double exactly,
    // so nothing is rounded.
    if (m_bitsAllocated == 8 && m_pixelRepresentation == 0)
        ScanRange<std::uint8_t>(data, count, m_minValue, m_maxValue);
    else if (m_bitsAllocated == 8 && m_pixelRepresentation == 1)
        ScanRange<std::int8_t>(data, count, m_minValue, m_maxValue);
    else if (m_bitsAllocated == 16 && m_pixelRepresentation == 0)
        ScanRange<std::uint16_t>(data, count, m_minValue, m_maxValue);
    else if (m_bitsAllocated == 16 && m_pixelRepresentation == 1)
        ScanRange<std::int16_t>(data, count, m_minValue, m_maxValue);
    else if (m_bitsAllocated == 32 && m_pixelRepresentation == 0)
        ScanRange<std::uint32_t>(data, count, m_minValue, m_maxValue);
    else if (m_bitsAllocated == 32 && m_pixelRepresentation == 1)
        ScanRange<std::int32_t>(data, count, m_minValue, m_maxValue);
}

} // namespace QevDatapackage
