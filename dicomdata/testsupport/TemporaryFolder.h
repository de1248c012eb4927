#pragma once

#include <string>

namespace KastorinTest
{

/// A fresh folder under the temporary folder, removed with everything in it at destruction.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    /// The folder, ending in "/".
    const std::string& Path() const { return m_path; }
    /// Path() + name; creates missing parent folders of the file.
    std::string File(const std::string& name) const;

private:
    std::string m_path;
};

} // namespace KastorinTest
