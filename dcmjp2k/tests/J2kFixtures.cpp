#include "dcmtk/config/osconfig.h"

#include "J2kFixtures.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjp2k/d2decode.h"
#include "dcmtk/dcmjp2k/d2encode.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace D2Test
{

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

struct Sink
{
    Bytes bytes;
    std::size_t position = 0;
};

OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    if (sink->bytes.size() < sink->position + count)
        sink->bytes.resize(sink->position + count);
    std::memcpy(sink->bytes.data() + sink->position, buffer, count);
    sink->position += count;
    return count;
}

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
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, Write);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    const bool encoded = opj_setup_encoder(codec, &setup, image) && opj_start_compress(codec, image, stream) &&
                         opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!encoded)
        throw std::runtime_error("OpenJPEG cannot encode the test picture");
    return sink.bytes;
}

Attributes AttributesOf(const Picture& picture, const std::string& photometric)
{
    Attributes attributes;
    attributes.rows = picture.height;
    attributes.columns = picture.width;
    attributes.samplesPerPixel = picture.components;
    attributes.bitsAllocated = picture.precision > 8 ? 16 : 8;
    attributes.bitsStored = picture.precision;
    attributes.highBit = picture.precision - 1;
    attributes.pixelRepresentation = picture.isSigned ? 1 : 0;
    attributes.photometric =
        !photometric.empty() ? photometric : picture.components == 3 ? "RGB" : "MONOCHROME2";
    return attributes;
}

std::unique_ptr<DcmDataset> MakeDataset(const Attributes& attributes, const std::vector<Bytes>& fragments,
                                        E_TransferSyntax xfer)
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertString(DCM_SOPClassUID, attributes.sopClassUID.c_str());
    dataset->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.42.1");
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(attributes.rows));
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(attributes.columns));
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(attributes.samplesPerPixel));
    dataset->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(attributes.bitsAllocated));
    dataset->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(attributes.bitsStored));
    dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(attributes.highBit));
    dataset->putAndInsertUint16(DCM_PixelRepresentation, static_cast<Uint16>(attributes.pixelRepresentation));
    dataset->putAndInsertString(DCM_PhotometricInterpretation, attributes.photometric.c_str());
    if (attributes.frames >= 0)
        dataset->putAndInsertString(DCM_NumberOfFrames, std::to_string(attributes.frames).c_str());
    if (attributes.planarConfiguration >= 0)
        dataset->putAndInsertUint16(DCM_PlanarConfiguration, static_cast<Uint16>(attributes.planarConfiguration));

    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    for (const Bytes& fragment : fragments)
    {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        if (!fragment.empty())
            item->putUint8Array(fragment.data(), static_cast<Uint32>(fragment.size()));
        sequence->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(xfer, nullptr, sequence);
    dataset->insert(pixelData);
    return dataset;
}

std::unique_ptr<DcmDataset> MakeUncompressed(const Attributes& attributes, const Bytes& pixels)
{
    auto dataset = MakeDataset(attributes, {});
    delete dataset->remove(DCM_PixelData);
    if (attributes.bitsAllocated <= 8)
        dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    else
    {
        std::vector<Uint16> words(pixels.size() / 2);
        std::memcpy(words.data(), pixels.data(), words.size() * 2);
        dataset->putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size()));
    }
    return dataset;
}

DcmPixelSequence* PixelSequenceOf(DcmDataset& dataset)
{
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad())
        return nullptr;
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    pixelData->getCurrentRepresentationKey(xfer, parameter);
    if (pixelData->getEncapsulatedRepresentation(xfer, parameter, sequence).bad())
        return nullptr;
    return sequence;
}

std::vector<Bytes> Split(const Bytes& bytes, const std::vector<std::size_t>& sizes)
{
    std::vector<Bytes> pieces;
    std::size_t at = 0;
    for (std::size_t size : sizes)
    {
        if (size % 2 != 0)
            throw std::invalid_argument("an item has even length");
        pieces.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
    }
    if (at < bytes.size())
        pieces.emplace_back(bytes.begin() + at, bytes.end());
    return pieces;
}

Bytes Even(Bytes bytes)
{
    if (bytes.size() % 2 != 0)
        bytes.push_back(0);
    return bytes;
}

Bytes PixelBytes(DcmDataset& dataset)
{
    const Uint8* data = nullptr;
    unsigned long count = 0;
    if (dataset.findAndGetUint8Array(DCM_PixelData, data, &count).bad() || data == nullptr)
        return {};
    return Bytes(data, data + count);
}

Bytes Expected(const Picture& picture, int bytesPerSample, bool byPlane)
{
    const std::size_t plane = std::size_t(picture.width) * picture.height;
    const std::uint32_t mask = 0xFFFFu >> (16 - picture.precision);
    Bytes out(plane * picture.components * bytesPerSample);
    for (int k = 0; k < picture.components; ++k)
        for (std::size_t i = 0; i < plane; ++i)
        {
            const std::size_t sample = byPlane ? k * plane + i : i * picture.components + k;
            const std::uint16_t value = static_cast<std::uint16_t>(picture.samples[k * plane + i] & mask);
            if (bytesPerSample == 1)
                out[sample] = static_cast<std::uint8_t>(value);
            else
                std::memcpy(out.data() + 2 * sample, &value, 2);
        }
    return out;
}

void RegisterCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        D2DecoderRegistration::registerCodecs();
        OFList<double> noRates;
        D2EncoderRegistration::registerCodecs(noRates);
    });
}

namespace
{

class CollectingAppender : public dcmtk::log4cplus::Appender
{
public:
    ~CollectingAppender() override { destructorImpl(); }
    void close() override {}
    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(event.getMessage().c_str());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

} // namespace

struct LogCapture::Impl
{
    dcmtk::log4cplus::Logger logger;
    dcmtk::log4cplus::SharedAppenderPtr appender;
    CollectingAppender* collector = nullptr;
    dcmtk::log4cplus::LogLevel previousLevel = dcmtk::log4cplus::NOT_SET_LOG_LEVEL;
};

LogCapture::LogCapture(const std::string& loggerName, int level)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->logger = dcmtk::log4cplus::Logger::getInstance(loggerName.c_str());
    m_impl->collector = new CollectingAppender();
    m_impl->appender = dcmtk::log4cplus::SharedAppenderPtr(m_impl->collector);
    m_impl->previousLevel = m_impl->logger.getLogLevel();
    m_impl->logger.setLogLevel(level);
    m_impl->logger.addAppender(m_impl->appender);
}

LogCapture::~LogCapture()
{
    m_impl->logger.removeAppender(m_impl->appender);
    m_impl->logger.setLogLevel(m_impl->previousLevel);
}

std::vector<std::string> LogCapture::Messages() const
{
    return m_impl->collector->Messages();
}

bool LogCapture::Contains(const std::string& text) const
{
    for (const std::string& message : Messages())
        if (message.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace D2Test
