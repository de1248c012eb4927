#include "platform/ResourceUtility.h"

#include <QByteArray>
#include <QImage>
#include <QResource>
#include <QString>

#include <cstring>

namespace
{
// The bytes of a compiled-in resource (rcc may have stored them compressed); empty when missing.
QByteArray ResourceBytes(const char* type, const int id, const char* extension)
{
    QResource resource(QString(":/%1/%2.%3").arg(type).arg(id).arg(extension));
    if (!resource.isValid() || resource.size() == 0)
        return QByteArray();
    return resource.uncompressedData();
}
} // namespace

std::string ResourceUtility::LoadXML(const int& id)
{
    const QByteArray bytes = ResourceBytes("xml", id, "xml");
    const void* zero = std::memchr(bytes.constData(), 0, static_cast<size_t>(bytes.size()));
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes.constData())
                               : static_cast<size_t>(bytes.size());
    return std::string(bytes.constData(), length);
}

bool ResourceUtility::LoadPNG(const int& id, QImage& image)
{
    image = QImage();
    const QByteArray bytes = ResourceBytes("png", id, "png");
    if (bytes.isEmpty())
        return false;
    // The format is read from the data, as the toolbar and dialog pictures may be any image type.
    image.loadFromData(bytes);
    return true;
}
