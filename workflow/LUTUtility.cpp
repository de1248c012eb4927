/*
 * Loads colour tables from XML resources on demand and keeps them by id. GetLUT looks in the map
 * first and sends only unknown ids through ParseLUT, which yields a full table or null. The
 * instance lives in a function-local static that GetInstance fills when it is empty, so installing
 * null makes the next GetInstance build a new one with an empty cache.
 */
#include "workflow/LUTUtility.h"

#include "platform/ResourceUtility.h"

#include <tinyxml2.h>

#include <cstring>

namespace
{
std::shared_ptr<LUTUtility>& TheInstance()
{
    static std::shared_ptr<LUTUtility> instance; // released at process exit
    return instance;
}
} // namespace

std::shared_ptr<LUTUtility>& LUTUtility::GetInstance()
{
    std::shared_ptr<LUTUtility>& instance = TheInstance();
    if (!instance)
        instance.reset(new LUTUtility());
    return instance;
}

void LUTUtility::SetInstance(LUTUtility* instance)
{
    TheInstance().reset(instance);
}

const unsigned char* LUTUtility::GetLUT(const int& colorTableId)
{
    auto found = m_tables.find(colorTableId);
    if (found != m_tables.end())
        return found->second->data();

    std::shared_ptr<Table> table = ParseLUT(ResourceUtility::LoadXML(colorTableId));
    if (!table)
        return nullptr; // not cached: a later call tries again
    m_tables.emplace(colorTableId, table);
    // The map shares ownership of the table, so later insertions do not move these bytes.
    return table->data();
}

bool LUTUtility::IsSameTable(const unsigned char* first, const unsigned char* second)
{
    // Settles the null cases first, because memcmp needs two real tables.
    if (!first || !second)
        return first == second;
    return first == second || std::memcmp(first, second, std::tuple_size<Table>::value) == 0;
}

std::shared_ptr<LUTUtility::Table> LUTUtility::ParseLUT(const std::string& xmlText)
{
    tinyxml2::XMLDocument document;
    if (xmlText.empty() || document.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    const tinyxml2::XMLElement* lut = document.FirstChildElement("LUT");
    if (!lut)
        return nullptr;
    const tinyxml2::XMLElement* color = lut->FirstChildElement("Color");
    // At least one entry is required: the padding below reads entry entries - 1, which would wrap
    // around at zero.
    if (!color)
        return nullptr;

    auto table = std::make_shared<Table>();
    std::size_t entries = 0;
    for (; color && entries < 256; color = color->NextSiblingElement("Color"), ++entries)
    {
        // Three bytes per entry, blue first. A missing attribute reads as 0, and values keep their
        // low byte, so 300 becomes 44. With 200 entries, bytes 597 to 599 are then repeated from
        // byte 600 to 767.
        unsigned char* entry = table->data() + 3 * entries;
        entry[0] = static_cast<unsigned char>(color->IntAttribute("Blue") & 0xFF);
        entry[1] = static_cast<unsigned char>(color->IntAttribute("Green") & 0xFF);
        entry[2] = static_cast<unsigned char>(color->IntAttribute("Red") & 0xFF);
    }
    // A short table keeps its top colour for the remaining grey levels rather than garbage.
    for (std::size_t k = entries; k < 256; ++k)
        for (std::size_t c = 0; c < 3; ++c)
            (*table)[3 * k + c] = (*table)[3 * (entries - 1) + c];
    return table;
}
