/*
 * Makes a uniquely named folder, hands out paths below it and deletes the whole tree at the end;
 * an empty m_path means that creation failed.
 */
#include "dicomdata/testsupport/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace KastorinTest
{

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kastorin-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        m_path = std::string(buffer.data()) + "/";
}

TemporaryFolder::~TemporaryFolder()
{
    if (m_path.empty())
        return;
    // With an error_code, a failed removal is not thrown out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

std::string TemporaryFolder::File(const std::string& name) const
{
    const std::string path = m_path + name;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return path;
}

} // namespace KastorinTest
