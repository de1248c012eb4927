#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

/// Process-wide cache of the colour tables carried as XML resources (ID_COLOR_TABLE_FIRST to
/// ID_COLOR_TABLE_LAST, the ids of their colour commands). A table is 768 bytes: 256 entries of
/// blue, green, red; entry k colours windowed grey level k.
/// UI thread only; nothing is locked.
class LUTUtility
{
public:
    using Table = std::array<unsigned char, 768>;

    /// The process-wide instance, created on first use.
    static std::shared_ptr<LUTUtility>& GetInstance();
    /// The process-wide pointer takes ownership of `instance`, releasing the previous one.
    static void SetInstance(LUTUtility* instance);

    /// The table of that id, parsed from its resource on first use, or null when the id has no
    /// loadable table. The pointer stays valid as long as this instance; callers copy the bytes.
    const unsigned char* GetLUT(const int& colorTableId);

    /// Whether two tables colour every grey level alike: all 768 bytes are compared; two nulls (no
    /// table) are alike, a null and a table are not.
    static bool IsSameTable(const unsigned char* first, const unsigned char* second);

    /// Parses colour-table XML; null when it does not parse, has no "LUT" root or no "Color" entry.
    /// Entries past the 256th are ignored; when there are fewer, the rest repeat the last entry.
    static std::shared_ptr<Table> ParseLUT(const std::string& xmlText);

private:
    std::map<int, std::shared_ptr<Table>> m_tables;
};
