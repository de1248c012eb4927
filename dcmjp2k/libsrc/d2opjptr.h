#pragma once

#include <openjpeg.h>

#include <memory>

// Owners of the engine's objects, so that every one is freed on every path.

struct D2CodecDeleter
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};

struct D2ImageDeleter
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

using D2CodecHolder = std::unique_ptr<opj_codec_t, D2CodecDeleter>;
using D2ImageHolder = std::unique_ptr<opj_image_t, D2ImageDeleter>;
