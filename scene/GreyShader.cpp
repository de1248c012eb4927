/*
 * Supplies per-thread storage for shading tables and a grey colour table built once, on first use.
 */
#include "scene/GreyShader.h"

namespace VornDicomScene
{

std::vector<std::uint32_t>& LutStorage()
{
    // A second shader filling this on the same thread overwrites the first one's table.
    thread_local std::vector<std::uint32_t> storage;
    return storage;
}

const unsigned char* GreyRamp()
{
    static const struct Ramp
    {
        unsigned char bytes[768];
        Ramp()
        {
            for (int k = 0; k < 256; ++k)
                bytes[3 * k] = bytes[3 * k + 1] = bytes[3 * k + 2] = static_cast<unsigned char>(k);
        }
    } ramp;
    return ramp.bytes;
}

} // namespace VornDicomScene
