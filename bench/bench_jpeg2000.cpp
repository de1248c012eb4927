// Decoding a lossless 16-bit JPEG 2000 frame (the 512 x 512 CT of testdata, coded with OpenJPEG)
// through the registered codec and the toolkit's chooseRepresentation, beside OpenJPEG decoding
// the same code stream from memory, at one thread and at all threads. Prints the speed ratios.
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjp2k/d2decode.h"
#include "dcmjp2k/testsupport/J2kTestPictures.h"
#include "dcmtk/oflog/oflog.h"

#include "bench/MedianReporter.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// KASTORIN_TESTDATA has to be a string literal, because it is joined to the path by literal
// concatenation at compile time.
const std::string kCt = KASTORIN_TESTDATA "/ct/ct_512_phantom.dcm";

// OpenJPEG reading a code stream held in memory, as a program holding the bytes would.
struct Source
{
    // Borrowed, not owned: the bytes must stay in place for as long as a stream reads from them.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // Never exceeds size. Each callback below keeps it so, which is why size - position cannot
    // wrap round.
    std::size_t position = 0;
};

// OpenJPEG takes (OPJ_SIZE_T)-1, not 0, as the end of the stream. A request larger than the rest
// is served short: of 10,000 bytes read in chunks of 8192, the calls return 8192, then 1808, then
// -1.
OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* source = static_cast<Source*>(user);
    const std::size_t left = source->size - source->position;
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, left);
    std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    return n;
}

// A skip beyond the end is cut to what is left. With 100 bytes left, a skip of 300 moves 100 and
// returns 100; the next one returns -1.
OPJ_OFF_T SkipIn(OPJ_OFF_T count, void* user)
{
    auto* source = static_cast<Source*>(user);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), source->size - source->position);
    if (n == 0)
        return -1;
    source->position += n;
    return static_cast<OPJ_OFF_T>(n);
}

// The offset counts from the start of the data. An offset equal to size is accepted, and the next
// Read then reports the end; a refused offset leaves the position as it was.
OPJ_BOOL SeekIn(OPJ_OFF_T offset, void* user)
{
    auto* source = static_cast<Source*>(user);
    if (offset < 0 || static_cast<std::size_t>(offset) > source->size)
        return OPJ_FALSE;
    source->position = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

opj_stream_t* SourceStream(Source& source)
{
    // The codec's own chunk size, so that the two differ only in what the codec adds.
    opj_stream_t* stream = opj_stream_create(8192, OPJ_TRUE);
    // The stream keeps only a pointer to source, so source must outlive it. The null free function
    // leaves source to the caller when the stream is destroyed.
    opj_stream_set_user_data(stream, &source, nullptr);
    // The callbacks cannot tell OpenJPEG how long the data is, so the length is given separately.
    opj_stream_set_user_data_length(stream, source.size);
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, SkipIn);
    opj_stream_set_seek_function(stream, SeekIn);
    return stream;
}

struct Frame
{
    std::vector<unsigned char> codeStream;
    unsigned rows = 0;
    unsigned columns = 0;
    bool isSigned = false;
};

// Filled once by MakeCodeStream before any benchmark runs and only read afterwards, so both
// decoders work on identical bytes.
Frame g_frame;

// The CT's pixels as a lossless J2K code stream, coded by OpenJPEG.
bool MakeCodeStream()
{
    DcmFileFormat file;
    if (file.loadFile(kCt.c_str()).bad())
        return false;
    DcmDataset* dataset = file.getDataset();
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 representation = 0;
    const Uint16* pixels = nullptr;
    // The pixel pointer leads into the dataset's own storage, so it is valid only while file is
    // alive.
    if (dataset->findAndGetUint16(DCM_Rows, rows).bad() || dataset->findAndGetUint16(DCM_Columns, columns).bad() ||
        dataset->findAndGetUint16Array(DCM_PixelData, pixels).bad())
        return false;
    // The result is not checked: without the element, representation is 0 and the samples count as
    // unsigned.
    dataset->findAndGetUint16(DCM_PixelRepresentation, representation);
    D2Test::Picture picture;
    picture.width = columns;
    picture.height = rows;
    picture.precision = 16;
    picture.isSigned = representation != 0;
    // Widening rows first keeps the product out of int, which two large Uint16 values could
    // overflow. For signed data the cast restores the sign: the stored value 64536 becomes -1000.
    for (std::size_t i = 0; i < std::size_t(rows) * columns; ++i)
        picture.samples.push_back(representation ? static_cast<Sint16>(pixels[i]) : pixels[i]);
    D2Test::Bytes codeStream;
    try
    {
        // One tile, OpenJPEG's default levels and code blocks, reversible transform.
        codeStream = D2Test::EncodeWithOpenJpeg(picture);
    }
    catch (const std::exception&)
    {
        return false;
    }
    g_frame.codeStream = codeStream;
    // DICOM requires pixel fragments of even length, so an odd code stream gets one zero byte at
    // its end: 150,001 bytes become 150,002. OpenJPEG is handed the padded bytes too.
    if (g_frame.codeStream.size() % 2 != 0)
        g_frame.codeStream.push_back(0);
    g_frame.rows = rows;
    g_frame.columns = columns;
    g_frame.isSigned = representation != 0;
    return true;
}

int AllThreads()
{
    return opj_get_num_cpus();
}

void OpenJpegFromMemory(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Made anew each round, because decoding moves position forward and a second round would
        // otherwise start where the first stopped.
        Source source{g_frame.codeStream.data(), g_frame.codeStream.size(), 0};
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_setup_decoder(codec, &parameters);
        // OpenJPEG wants the thread count after opj_setup_decoder and before opj_read_header.
        if (threads > 1)
            opj_codec_set_threads(codec, threads);
        opj_stream_t* stream = SourceStream(source);
        opj_image_t* image = nullptr;
        // The steps must run in this order, and the first failure stops the chain. If the header
        // fails, image may still be null, hence the check before comps is touched.
        const bool done = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                          opj_end_decompress(codec, stream);
        if (!done)
            state.SkipWithError("OpenJPEG cannot decode the frame");
        benchmark::DoNotOptimize(image ? image->comps[0].data : nullptr);
        opj_image_destroy(image);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
    }
}

// Builds the dataset as if a compressed file had been loaded: g_frame's code stream in a single
// fragment. Ownership moves upwards, from the items to the sequence, to the pixel data, to the
// returned dataset, so nothing here is deleted by hand.
std::unique_ptr<DcmDataset> CompressedDataset()
{
    auto dataset = std::make_unique<DcmDataset>();
    dataset->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(g_frame.rows));
    dataset->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(g_frame.columns));
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset->putAndInsertUint16(DCM_BitsAllocated, 16);
    dataset->putAndInsertUint16(DCM_BitsStored, 16);
    dataset->putAndInsertUint16(DCM_HighBit, 15);
    dataset->putAndInsertUint16(DCM_PixelRepresentation, g_frame.isSigned ? 1 : 0);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    // The first item of an encapsulated pixel sequence is the offset table. It may be empty, but
    // it must be there, or the fragment would be taken for it.
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
    fragment->putUint8Array(g_frame.codeStream.data(), static_cast<Uint32>(g_frame.codeStream.size()));
    sequence->insert(fragment);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence);
    dataset->insert(pixelData);
    return dataset;
}

void RegisteredCodec(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    // Drops any earlier registration, so that this benchmark's thread setting is made afresh.
    D2DecoderRegistration::cleanup();
    // 0 lets the decoder choose, as the viewer does: all threads for a frame this large.
    D2DecoderRegistration::registerCodecs(0, 0, threads == 1 ? 1 : 0);
    // Built once, outside the timed loop. All rounds share it, which works because each one ends
    // by discarding the decoded pixels.
    auto dataset = CompressedDataset();
    for (auto _ : state)
    {
        if (dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        {
            state.SkipWithError("the registered codec cannot decode the frame");
            break;
        }
        const Uint16* pixels = nullptr;
        dataset->findAndGetUint16Array(DCM_PixelData, pixels);
        benchmark::DoNotOptimize(pixels);
        state.PauseTiming();
        // Back to the compressed form only, so that the next round decodes again.
        dataset->removeAllButOriginalRepresentations();
        state.ResumeTiming();
    }
    D2DecoderRegistration::cleanup();
}

// Each wrapper gives its run a name of its own for the ratios in main. The thread count comes from
// the argument set in Configure, not from the suffix.
void BM_OpenJpeg_1(benchmark::State& state) { OpenJpegFromMemory(state); }
void BM_Codec_1(benchmark::State& state) { RegisteredCodec(state); }
void BM_OpenJpeg_All(benchmark::State& state) { OpenJpegFromMemory(state); }
void BM_Codec_All(benchmark::State& state) { RegisteredCodec(state); }

void Configure(benchmark::internal::Benchmark* benchmark, int threads)
{
    // Real time is needed because decoding may run on worker threads, whose work the main thread's
    // CPU time would not show.
    benchmark->Arg(threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    if (!MakeCodeStream())
    {
        std::fprintf(stderr, "cannot code %s as JPEG 2000\n", kCt.c_str());
        return 1;
    }
    std::printf("code stream: %zu bytes for %u x %u 16-bit samples; %d threads at most\n", g_frame.codeStream.size(),
                g_frame.columns, g_frame.rows, AllThreads());
    Configure(benchmark::RegisterBenchmark("BM_OpenJpeg_1", BM_OpenJpeg_1), 1);
    Configure(benchmark::RegisterBenchmark("BM_Codec_1", BM_Codec_1), 1);
    Configure(benchmark::RegisterBenchmark("BM_OpenJpeg_All", BM_OpenJpeg_All), AllThreads());
    Configure(benchmark::RegisterBenchmark("BM_Codec_All", BM_Codec_All), AllThreads());
    // Repetitions of the four interleaved, so that a change in the machine's load hits all alike.
    std::vector<char*> arguments(argv, argv + argc);
    // Held in a named string because the argument list takes a writable char pointer, which must
    // stay valid through Initialize.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Placed directly after the program name, ahead of the user's own flags, so that the same flag
    // given on the command line is parsed later and wins.
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* label, const char* codec, const char* peer) {
        // A benchmark left out by a filter has no median, and its ratio is then silently skipped.
        const auto a = reporter.medians.find(codec);
        const auto b = reporter.medians.find(peer);
        if (a == reporter.medians.end() || b == reporter.medians.end() || a->second <= 0.0)
            return;
        // Speed relative to OpenJPEG: its time over ours.
        const double speed = b->second / a->second;
        // With medians of 18 ms for OpenJPEG and 20 ms for the codec, speed is 0.900 and the
        // target is met. The verdict uses the unrounded value, so 0.8996 prints as 0.900 but is
        // missed.
        std::printf("speed codec / OpenJPEG, %s: %.3f (target 0.900) %s\n", label, speed,
                    speed >= 0.9 ? "met" : "missed");
    };
    ratio("one thread", "BM_Codec_1", "BM_OpenJpeg_1");
    ratio("all threads", "BM_Codec_All", "BM_OpenJpeg_All");
    benchmark::Shutdown();
    // A missed target does not change the exit code; only a failure to prepare the code stream
    // returns 1.
    return 0;
}
