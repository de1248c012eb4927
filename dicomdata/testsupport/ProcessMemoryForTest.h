#pragma once

#include "dicomdata/memory/PixelBudget.h"

#include <cstdint>

namespace KastorinTest
{

/// While it lives, the pixels of this process's images are held against `processBytes` of memory
/// instead of what the process may really use; what is held stays counted.
class ProcessMemoryForTest
{
public:
    explicit ProcessMemoryForTest(std::uint64_t processBytes)
        : m_before(QevDatapackage::PixelBudget::Instance().ProcessBytes())
    {
        QevDatapackage::PixelBudget::Instance().SetProcessBytes(processBytes);
    }
    ~ProcessMemoryForTest() { QevDatapackage::PixelBudget::Instance().SetProcessBytes(m_before); }
    ProcessMemoryForTest(const ProcessMemoryForTest&) = delete;
    ProcessMemoryForTest& operator=(const ProcessMemoryForTest&) = delete;

private:
    std::uint64_t m_before;
};

} // namespace KastorinTest
