/*
 * Makes synthetic pictures and compresses them with OpenJPEG into a byte vector. Ramp fills the
 * planes one after another, the layout from which EncodeWithOpenJpeg copies each component. The
 * encoder writes through the Write, Skip and Seek callbacks, which share one Sink as an output
 * file in memory.
 */
#include "dcmjp2k/testsupport/J2kTestPictures.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace D2Test
{

// Signed 8-bit samples have range 256 and low -128, so the first two samples of each component are
// -128 and 127. A picture of one pixel holds the minimum only.
Picture Ramp(int width, int height, int components, int precision, bool isSigned)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.components = components;
    picture.precision = precision;
    picture.isSigned = isSigned;
    const std::int64_t range = std::int64_t(1) << precision;
    const std::int64_t low = isSigned ? -range / 2 : 0;
    const std::size_t count = std::size_t(width) * height;
    for (int k = 0; k < components; ++k)
        for (std::size_t i = 0; i < count; ++i)
        {
            // A spread of values with both extremes present in every component.
            const std::int64_t step = (i * 2654435761ULL + k * 40503ULL) % range;
            std::int64_t value = low + (i == 0 ? 0 : i == 1 ? range - 1 : step);
            picture.samples.push_back(static_cast<std::int32_t>(value));
        }
    return picture;
}

namespace
{

// The position is kept apart from the size, because a seek can put it before the end.
struct Sink
{
    Bytes bytes;
    std::size_t position = 0;
};

// Grows the buffer only when the data runs past its end, so bytes written after a seek back
// replace old ones and leave the tail in place.
OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    if (sink->bytes.size() < sink->position + count)
        sink->bytes.resize(sink->position + count);
    std::memcpy(sink->bytes.data() + sink->position, buffer, count);
    sink->position += count;
    return count;
}

// Skipped bytes beyond the end become zeros, which a later seek and write can fill in.
OPJ_OFF_T Skip(OPJ_OFF_T count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    sink->position += static_cast<std::size_t>(count);
    if (sink->bytes.size() < sink->position)
        sink->bytes.resize(sink->position);
    return count;
}

OPJ_BOOL Seek(OPJ_OFF_T offset, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    sink->position = static_cast<std::size_t>(offset);
    if (sink->bytes.size() < sink->position)
        sink->bytes.resize(sink->position);
    return OPJ_TRUE;
}

} // namespace

Bytes EncodeWithOpenJpeg(const Picture& picture, const EncodeOptions& options)
{
    std::vector<opj_image_cmptparm_t> parameters(picture.components);
    for (auto& parameter : parameters)
    {
        std::memset(&parameter, 0, sizeof parameter);
        parameter.dx = parameter.dy = 1;
        parameter.w = picture.width;
        parameter.h = picture.height;
        parameter.prec = picture.precision;
        parameter.sgnd = picture.isSigned ? 1 : 0;
    }
    opj_image_t* image = opj_image_create(picture.components, parameters.data(),
                                          picture.components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    // opj_image_create sizes the components, but the image area has to be set separately.
    image->x0 = image->y0 = 0;
    image->x1 = picture.width;
    image->y1 = picture.height;
    const std::size_t plane = std::size_t(picture.width) * picture.height;
    for (int k = 0; k < picture.components; ++k)
        std::copy_n(picture.samples.begin() + k * plane, plane, image->comps[k].data);

    opj_cparameters_t setup;
    opj_set_default_encoder_parameters(&setup);
    setup.tcp_numlayers = 1;
    setup.cp_disto_alloc = 1;
    setup.tcp_rates[0] = static_cast<float>(options.ratio);
    setup.irreversible = options.ratio > 0.0 ? 1 : 0;
    setup.tcp_mct = picture.components == 3 ? 1 : 0;
    const int side = options.tileSize > 0 ? std::min({options.tileSize, picture.width, picture.height})
                                          : std::min(picture.width, picture.height);
    // Adds resolution levels while the shorter side can still be halved, up to 6: a side of 8
    // gives 4 levels (8, 4, 2, 1), a side of 1 gives one.
    int levels = 1;
    while (levels < 6 && (1 << levels) <= side)
        ++levels;
    setup.numresolution = levels;
    if (options.tileSize > 0)
    {
        setup.tile_size_on = OPJ_TRUE;
        setup.cp_tdx = setup.cp_tdy = options.tileSize;
    }
    if (options.partPerResolution)
    {
        setup.tp_on = 1;
        setup.tp_flag = 'R';
    }

    opj_codec_t* codec = opj_create_compress(options.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    Sink sink;
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    // No free function is given, as the sink is a local that OpenJPEG must not release.
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, Write);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    // The chain stops at the first step that fails. Its outcome is kept so that stream, codec and
    // image are released before the exception is thrown.
    const bool encoded = opj_setup_encoder(codec, &setup, image) && opj_start_compress(codec, image, stream) &&
                         opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!encoded)
        throw std::runtime_error("OpenJPEG cannot encode the test picture");
    return sink.bytes;
}

} // namespace D2Test
