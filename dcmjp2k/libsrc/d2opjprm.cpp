/*
 * Translates the encoder option line into OpenJPEG's parameter structure and applies it to a codec
 * and an image. parse only collects values, some of them in members beside parameters_, because
 * they cannot be settled without the image. setupEncoder then fits tiles, resolution levels,
 * precincts and rates to the actual size and hands everything to the engine. Call parse first;
 * without it the constructor's defaults apply.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2opjprm.h"

#include "dcmtk/dcmjp2k/d2util.h"
#include "dcmtk/ofstd/ofstd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Largest precinct and the value that means "no precinct partition".
const Uint32 kMaxPrecinct = 32768;

// Takes digits only, since strtoull would also accept blanks and a minus sign. Ten digits are
// enough for 4294967295 and cannot overflow the 64-bit result, so the range check after it is
// reliable. On failure value stays unchanged.
bool ParseUnsigned(const OFString& text, Uint32& value)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != OFString_npos)
        return false;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (parsed > 0xFFFFFFFFULL)
        return false;
    value = static_cast<Uint32>(parsed);
    return true;
}

// Zero is refused because setupEncoder divides by these rates.
bool ParseFraction(const OFString& text, double& value)
{
    OFBool ok = OFFalse;
    value = OFStandard::atof(text.c_str(), &ok);
    return ok && value > 0.0;
}

bool PowerOfTwo(Uint32 value)
{
    // Subtracting 1 flips the lowest set bit and those below it: 64 & 63 is 0, but 96 & 95 leaves
    // 64.
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

// Starts with a single layer that holds all coded data (rate 0) and with the component transform
// switched on.
D2OpenJpegParameters::D2OpenJpegParameters()
{
    opj_set_default_encoder_parameters(&parameters_);
    parameters_.tcp_numlayers = 1;
    parameters_.tcp_rates[0] = 0.0f;
    parameters_.cp_disto_alloc = 1;
    parameters_.tcp_mct = 1;
}

// Reads the words from left to right, so a repeated option overrides its earlier value. The first
// word not understood ends the call, with the words before it already applied.
OFCondition D2OpenJpegParameters::parse(const OFString& text)
{
    size_t start = 0;
    while (start < text.size())
    {
        // Without a further blank find returns the largest size_t, which min turns into the end of
        // the text.
        const size_t end = std::min(text.find(' ', start), text.size());
        const OFString word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        const size_t equals = word.find('=');
        const OFString key = word.substr(0, equals);
        const OFString value = equals == OFString_npos ? OFString() : word.substr(equals + 1);
        // Filled by the ParseUnsigned branch further down. Keys whose value is not a plain number
        // have to be tested before that branch, or they would be rejected there.
        Uint32 number = 0;
        bool ok = true;
        if (equals == OFString_npos)
        {
            static const struct
            {
                const char* word;
                int coding;   // code-block style bit
                int markers;  // coding-style bit
            } kFlags[] = {{"lazy", 0x01, 0},    {"resetprob", 0x02, 0}, {"termall", 0x04, 0}, {"vcausal", 0x08, 0},
                          {"pterm", 0x10, 0},   {"segsym", 0x20, 0},    {"sop", 0, 0x02},      {"eph", 0, 0x04}};
            ok = false;
            for (const auto& flag : kFlags)
                if (key == flag.word)
                {
                    // Bits are added, never cleared, so the order of the flag words does not
                    // matter.
                    parameters_.mode |= flag.coding;
                    parameters_.csty |= flag.markers;
                    ok = true;
                }
            if (key == "nomct")
            {
                parameters_.tcp_mct = 0;
                ok = true;
            }
        }
        else if (key == "prg")
        {
            // The position in this table is cast to OPJ_PROG_ORDER, so the order of the names must
            // match that enumeration.
            static const char* const kOrders[] = {"lrcp", "rlcp", "rpcl", "pcrl", "cprl"};
            const auto found = std::find_if(std::begin(kOrders), std::end(kOrders),
                                            [&](const char* order) { return value == order; });
            ok = found != std::end(kOrders);
            if (ok)
                parameters_.prog_order = static_cast<OPJ_PROG_ORDER>(found - std::begin(kOrders));
        }
        else if (key == "mode")
        {
            // "real" selects the irreversible (lossy) wavelet, "int" the reversible one.
            ok = value == "int" || value == "real";
            parameters_.irreversible = value == "real" ? 1 : 0;
        }
        else if (key == "rate")
        {
            // A trailing B gives the size in bytes, as in "20000B"; otherwise the value is a
            // fraction of the uncompressed size, as in "0.1".
            if (!value.empty() && value[value.size() - 1] == 'B')
                ok = ParseUnsigned(value.substr(0, value.size() - 1), rateBytes_) && rateBytes_ > 0;
            else
                ok = ParseFraction(value, rate_);
        }
        else if (key == "ilyrrates")
        {
            layerRates_.clear();
            size_t at = 0;
            // Running up to and including the end makes an empty list or a trailing comma yield an
            // empty piece, which ParseFraction rejects.
            while (ok && at <= value.size())
            {
                const size_t comma = std::min(value.find(',', at), value.size());
                double rate = 0.0;
                ok = ParseFraction(value.substr(at, comma - at), rate);
                layerRates_.push_back(rate);
                at = comma + 1;
            }
            // tcp_rates has 100 entries, and setupEncoder needs one more for the final layer.
            ok = ok && layerRates_.size() < 99;
        }
        else if (!ParseUnsigned(value, number))
            ok = false;
        else if (key == "imgareatlx")
            originX_ = number;
        else if (key == "imgareatly")
            originY_ = number;
        else if (key == "tilegrdtlx")
            parameters_.cp_tx0 = static_cast<int>(std::min<Uint32>(number, 0x7FFFFFFF));
        else if (key == "tilegrdtly")
            parameters_.cp_ty0 = static_cast<int>(std::min<Uint32>(number, 0x7FFFFFFF));
        else if (key == "tilewidth" || key == "tileheight")
        {
            // One side is enough to switch tiling on; setupEncoder works out the other if it is
            // still 0.
            parameters_.tile_size_on = OPJ_TRUE;
            (key == "tilewidth" ? parameters_.cp_tdx : parameters_.cp_tdy) =
                static_cast<int>(std::min<Uint32>(number, 0x7FFFFFFF));
        }
        else if (key == "prcwidth" || key == "prcheight")
        {
            ok = PowerOfTwo(number) && number <= kMaxPrecinct;
            (key == "prcwidth" ? precinctWidth_ : precinctHeight_) = number;
        }
        else if (key == "cblkwidth")
            parameters_.cblockw_init = static_cast<int>(std::min<Uint32>(number, 0x7FFFFFFF));
        else if (key == "cblkheight")
            parameters_.cblockh_init = static_cast<int>(std::min<Uint32>(number, 0x7FFFFFFF));
        else if (key == "numrlvls")
        {
            // The count includes the lowest resolution, so 1 means no wavelet decomposition.
            ok = number >= 1 && number <= OPJ_J2K_MAXRLVLS;
            parameters_.numresolution = static_cast<int>(number);
        }
        else if (key == "numgbits")
        {
            // The code stream keeps the guard bits in three bits.
            ok = number <= 7;
            if (!ok)
                DCMJP2K_ERROR("JPEG 2000 cannot code " << number << " guard bits (at most 7)");
            guardBits_ = static_cast<int>(number);
        }
        else
            ok = false;
        if (!ok)
        {
            DCMJP2K_ERROR("JPEG 2000 encoder option not understood: " << word);
            return EC_IllegalCall;
        }
    }
    return EC_Normal;
}

// The steps build on each other: the image position settles the tile size, the tile size limits
// the levels, and the levels fix how many precinct entries are needed.
OFCondition D2OpenJpegParameters::setupEncoder(opj_codec_t* codec, opj_image_t* image, const OFString& comment)
{
    if (codec == nullptr || image == nullptr || image->numcomps == 0)
        return EC_IllegalCall;
    // The size is taken before the corners are overwritten. Moving the origin shifts the image on
    // the reference grid and leaves its width and height as they were.
    const Uint32 width = image->x1 - image->x0;
    const Uint32 height = image->y1 - image->y0;
    image->x0 = originX_;
    image->y0 = originY_;
    image->x1 = originX_ + width;
    image->y1 = originY_ + height;
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k)
    {
        image->comps[k].x0 = originX_;
        image->comps[k].y0 = originY_;
    }

    Uint32 smallest = std::min(width, height);
    if (parameters_.tile_size_on)
    {
        // A missing side reaches from the tile origin to the image edge, giving one tile in that
        // direction: origin 10, width 512 and tile origin 0 make 522.
        if (parameters_.cp_tdx == 0)
            parameters_.cp_tdx = static_cast<int>(image->x1 - static_cast<Uint32>(parameters_.cp_tx0));
        if (parameters_.cp_tdy == 0)
            parameters_.cp_tdy = static_cast<int>(image->y1 - static_cast<Uint32>(parameters_.cp_ty0));
        // Six levels on a smallest side of 20 would need 32, so the loop below goes down to five,
        // which need 16.
        smallest = std::min({smallest, static_cast<Uint32>(parameters_.cp_tdx), static_cast<Uint32>(parameters_.cp_tdy)});
    }
    // The engine refuses more levels than the smallest tile side can be halved.
    while (parameters_.numresolution > 1 && (Uint32(1) << (parameters_.numresolution - 1)) > smallest)
        --parameters_.numresolution;

    if ((precinctWidth_ != 0 && precinctWidth_ < kMaxPrecinct) ||
        (precinctHeight_ != 0 && precinctHeight_ < kMaxPrecinct))
    {
        // This bit announces explicit precinct sizes, with one entry per resolution. A side that
        // was not given gets 32768, meaning no partition in that direction.
        parameters_.csty |= 0x01;
        parameters_.res_spec = parameters_.numresolution;
        for (int level = 0; level < parameters_.numresolution; ++level)
        {
            parameters_.prcw_init[level] = static_cast<int>(precinctWidth_ != 0 ? precinctWidth_ : kMaxPrecinct);
            parameters_.prch_init[level] = static_cast<int>(precinctHeight_ != 0 ? precinctHeight_ : kMaxPrecinct);
        }
    }

    // Uncompressed size in bytes, summed over the components: 512 x 512 samples of 12 bits are
    // 393216. A target of 49152 bytes then gives a ratio of 8.
    double fullBytes = 0.0;
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k)
        fullBytes += double(image->comps[k].w) * image->comps[k].h * image->comps[k].prec / 8.0;
    // The engine expects compression ratios where the options hold fractions, hence the
    // reciprocals: 0.1 becomes 10. The last layer takes the overall target.
    parameters_.tcp_numlayers = static_cast<int>(layerRates_.size()) + 1;
    for (size_t layer = 0; layer < layerRates_.size(); ++layer)
        parameters_.tcp_rates[layer] = static_cast<float>(1.0 / layerRates_[layer]);
    float finalRatio = 0.0f; // all of the coded data
    // A byte target wins over a fraction, and one larger than the raw image is held at ratio 1. A
    // fraction of 1 or more leaves 0.
    if (rateBytes_ != 0)
        finalRatio = static_cast<float>(std::max(1.0, fullBytes / rateBytes_));
    else if (rate_ > 0.0 && rate_ < 1.0)
        finalRatio = static_cast<float>(1.0 / rate_);
    parameters_.tcp_rates[layerRates_.size()] = finalRatio;
    parameters_.cp_disto_alloc = 1;
    // The transform combines the first three components, so images with fewer must go without it.
    if (image->numcomps < 3)
        parameters_.tcp_mct = 0;

    comment_ = comment;
    // The structure wants a writable char pointer, so it borrows the member's buffer. The pointer
    // is cleared after setup so that it cannot outlive a later change of comment_.
    parameters_.cp_comment = comment_.empty() ? nullptr : &comment_[0];
    const OPJ_BOOL ready = opj_setup_encoder(codec, &parameters_, image);
    parameters_.cp_comment = nullptr;
    if (!ready)
        return EC_D2CodecError;
    // A negative value means no request was made. Guard bits are not a field of the parameter
    // structure and go in as an extra option, which the engine accepts only after setup; the list
    // must end with a null pointer.
    if (guardBits_ >= 0)
    {
        char option[32];
        std::snprintf(option, sizeof option, "GUARD_BITS=%d", guardBits_);
        const char* const options[] = {option, nullptr};
        if (!opj_encoder_set_extra_options(codec, options))
            return EC_D2CodecError;
    }
    return EC_Normal;
}
