#pragma once

#include <string>

class QImage;

/// Resources carried by the executable (res/<type>/<id>.<ext>, compiled in with the Qt resource
/// system as ":/<type>/<id>.<ext>"). Any thread may read them.
class ResourceUtility
{
public:
    /// Text of resource ":/xml/<id>.xml" up to its first zero byte, without any character
    /// conversion; empty when the resource is missing or empty.
    static std::string LoadXML(const int& id);

    /// Decodes resource ":/png/<id>.png" into `image`, which is emptied first. Returns false when
    /// the resource is missing or empty; true otherwise, also when it does not decode (the image
    /// then stays null).
    static bool LoadPNG(const int& id, QImage& image);
};
