// Hide Patient Data at every paint of corner texts and tiles: the mask of patient SMITH^JOHN, ID
// PID42, which compares texts on their folded keys (ICU), over a corner-text layout's typical
// values, beside the least any mask must do with a text (lower-case it and look for each piece of
// the patient in it):
//  (1) ASCII texts that hold no piece, the common case;
//  (2) texts with accents, ideographs or kana that hold no piece;
//  (3) texts that name the patient (folders, descriptions);
//  (4) a paint: the mask made for the image and applied to every value of the layout, for this
//      patient and for one whose name needs ICU to fold (Müller^Jürgen=山田^太郎);
//  (5) texts that repeat what they mask: a 1 MB word made of the name SMITH repeated, and a 100 KB
//      run of zeros against ID 00000, each beside the same bytes spaced into words ("SMITH SMITH",
//      "00000 00000"), which cost the mask a word each;
//  (6) a tag-list value of 64 KB in Cyrillic words, for a patient named in Cyrillic (every text
//      then read in six more spellings, and coarsely);
//  (7) a mask made for a patient not seen before, for an ASCII and a Cyrillic name;
//  (8) a patient named in Cyrillic or in Greek letters, whose mask also reads the texts coarsely
//      and in each spelling of those letters: the ASCII texts of (1), the texts of (2), a paint as
//      in (4), and a tag-list value of 64 KB in ASCII words.
// Target: (1) within 3 times the least, (4) and (8)'s paints under 20 us, (5) within 1.5 times
// per byte of the spaced text. The same file builds against older checkouts of the mask
// (PatientMask(id, name).Apply), to compare them in a run. Build optimised
// (-DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON). Hide Patient Data switched with 5,000
// patients loaded (target: within 100 ms) is timed by bench_open_folder --shapes patients:5000.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "bench/MedianReporter.h"
#if __has_include("dicomdata/privacy/PatientPrivacy.h")
#include "dicomdata/privacy/PatientPrivacy.h"
#else
#include "dicomdata/PatientPrivacy.h"
#endif
#if __has_include("dicomdata/loading/QevDicomLoader.h")
#include "dicomdata/loading/QevDicomLoader.h"
#define KASTORIN_BENCH_VIEWER_HEAPS 1
#endif

namespace
{

using QevDatapackage::PatientPrivacy::PatientMask;

const std::string kPatientId = "PID42";
const std::string kPatientName = "SMITH^JOHN";
const std::string kCyrillicName = "Кузнецов^Алексей^Михайлович";
const std::string kGreekName = "Παπαδόπουλος^Γεώργιος";

const std::vector<std::string> kPlainTexts = {
    "CT ABDOMEN W/O CONTRAST", "SOMATOM Definition AS+", "St. Mary's Hospital", "5.0", "B30f", "HFS", "AXIAL",
    "Thorax 1.0 B70f", "Dr. Brown", "ORIGINAL\\PRIMARY\\AXIAL", "/data/2019/CT_0001/IM000123.dcm", "120 kV",
};
const std::vector<std::string> kWideTexts = {
    "Thorax nativ Übersicht", "Tête sans injection", "頭部単純CT", "胸部 CT 平扫", "Контроль после операции",
    "Säule LWS",
};
const std::vector<std::string> kNamingTexts = {
    "/data/SMITH01/IM1.dcm", "JohnSmith CT", "Smith-CT follow-up", "PID42a", "SMITHJOHN_CT", "CT of Smith",
};
// The pieces of the patient, lower-cased, as the least a mask looks for.
const std::vector<std::string> kPieces = {"pid42", "smith^john", "smith", "john"};

void ApplyOver(benchmark::State& state, const std::vector<std::string>& texts,
               const std::string& patientName = kPatientName)
{
    const PatientMask mask(kPatientId, patientName);
    for (auto _ : state)
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(mask.Apply(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void ApplyPlain(benchmark::State& state)
{
    ApplyOver(state, kPlainTexts);
}

void ApplyWide(benchmark::State& state)
{
    ApplyOver(state, kWideTexts);
}

void ApplyPlainCyrillic(benchmark::State& state)
{
    ApplyOver(state, kPlainTexts, kCyrillicName);
}

void ApplyPlainGreek(benchmark::State& state)
{
    ApplyOver(state, kPlainTexts, kGreekName);
}

void ApplyWideCyrillic(benchmark::State& state)
{
    ApplyOver(state, kWideTexts, kCyrillicName);
}

void ApplyNaming(benchmark::State& state)
{
    ApplyOver(state, kNamingTexts);
}

void LeastPlain(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& text : kPlainTexts)
        {
            std::string lower(text);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
            bool found = false;
            for (const std::string& piece : kPieces)
                found = found || lower.find(piece) != std::string::npos;
            benchmark::DoNotOptimize(found);
            benchmark::DoNotOptimize(found ? std::string() : text);
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPlainTexts.size()));
}

// `unit` repeated to about `bytes`, joined by `separator`.
std::string Repeated(const std::string& unit, const std::string& separator, std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += (text.empty() ? std::string() : separator) + unit;
    return text;
}

const std::string kNameWord = Repeated("SMITH", "", 1 << 20);
const std::string kNameSpaced = Repeated("SMITH", " ", 1 << 20);
const std::string kDigitRun = Repeated("0", "", 100 << 10);
const std::string kDigitsSpaced = Repeated("00000", " ", 100 << 10);
const std::string kCyrillicValue = Repeated("Контроль после операции Кузнецова", " ", 64 << 10);
const std::string kAsciiValue = Repeated("CT ABDOMEN W/O CONTRAST 5.0 B30f", " ", 64 << 10);

void ApplyLong(benchmark::State& state, const PatientMask& mask, const std::string& text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(mask.Apply(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void NameWord(benchmark::State& state)
{
    ApplyLong(state, PatientMask(kPatientId, kPatientName), kNameWord);
}

void NameSpaced(benchmark::State& state)
{
    ApplyLong(state, PatientMask(kPatientId, kPatientName), kNameSpaced);
}

void DigitRun(benchmark::State& state)
{
    ApplyLong(state, PatientMask("00000", kPatientName), kDigitRun);
}

void DigitsSpaced(benchmark::State& state)
{
    ApplyLong(state, PatientMask("00000", kPatientName), kDigitsSpaced);
}

void CyrillicValue(benchmark::State& state)
{
    ApplyLong(state, PatientMask("RU-0302", "Кузнецов^Алексей^Михайлович"), kCyrillicValue);
}

void AsciiValueCyrillic(benchmark::State& state)
{
    ApplyLong(state, PatientMask("RU-0302", kCyrillicName), kAsciiValue);
}

void PaintOf(benchmark::State& state, const std::string& patientId, const std::string& patientName)
{
    for (auto _ : state)
    {
        const PatientMask mask(patientId, patientName);
        for (const std::string& text : kPlainTexts)
            benchmark::DoNotOptimize(mask.Apply(text));
    }
}

// A mask made for a patient not seen before (masks are kept by patient), as the switch makes one
// for each patient's tiles: for an ASCII name, and for a Cyrillic one (spelled six more ways).
void MakeMaskOf(benchmark::State& state, const std::string& patientName)
{
    std::size_t patient = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PatientMask("PID" + std::to_string(++patient), patientName));
}

void MakeMask(benchmark::State& state)
{
    MakeMaskOf(state, kPatientName);
}

void MakeCyrillicMask(benchmark::State& state)
{
    MakeMaskOf(state, "Кузнецов^Алексей^Михайлович");
}

void Paint(benchmark::State& state)
{
    PaintOf(state, kPatientId, kPatientName);
}

void PaintFolded(benchmark::State& state)
{
    PaintOf(state, "ＰＩＤ４２", "Müller^Jürgen=山田^太郎");
}

void PaintCyrillic(benchmark::State& state)
{
    PaintOf(state, "RU-0302", kCyrillicName);
}

void PaintGreek(benchmark::State& state)
{
    PaintOf(state, "GR-0302", kGreekName);
}

} // namespace

int main(int argc, char** argv)
{
#if defined(KASTORIN_BENCH_VIEWER_HEAPS)
    // The mask runs in the viewer's process, whose heaps its loader prepares at start: without
    // that a long value's buffers come from fresh pages at every call, a cost the viewer never pays.
    QevDatapackage::PrepareHeapsForReading();
#endif
    for (const auto& [name, function] :
         std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{{"ApplyPlain", ApplyPlain},
                                                                          {"LeastPlain", LeastPlain},
                                                                          {"ApplyWide", ApplyWide},
                                                                          {"ApplyNaming", ApplyNaming},
                                                                          {"Paint", Paint},
                                                                          {"PaintFolded", PaintFolded},
                                                                          {"ApplyPlainCyrillic", ApplyPlainCyrillic},
                                                                          {"ApplyPlainGreek", ApplyPlainGreek},
                                                                          {"ApplyWideCyrillic", ApplyWideCyrillic},
                                                                          {"PaintCyrillic", PaintCyrillic},
                                                                          {"PaintGreek", PaintGreek},
                                                                          {"MakeMask", MakeMask},
                                                                          {"MakeCyrillicMask", MakeCyrillicMask}})
        benchmark::RegisterBenchmark(name, function)->UseRealTime()->Unit(benchmark::kNanosecond)->Repetitions(5);
    for (const auto& [name, function] :
         std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{{"NameWord", NameWord},
                                                                          {"NameSpaced", NameSpaced},
                                                                          {"DigitRun", DigitRun},
                                                                          {"DigitsSpaced", DigitsSpaced},
                                                                          {"CyrillicValue", CyrillicValue},
                                                                          {"AsciiValueCyrillic", AsciiValueCyrillic}})
        benchmark::RegisterBenchmark(name, function)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    const auto perText = [&](const char* name, std::size_t texts) {
        return reporter.cpuMedians.count(name) ? reporter.cpuMedians[name] / static_cast<double>(texts) : 0.0;
    };
    const double plain = perText("ApplyPlain", kPlainTexts.size());
    const double least = perText("LeastPlain", kPlainTexts.size());
    if (plain > 0 && least > 0)
        std::printf("ASCII text without a piece: %.0f ns, the least a mask does %.0f ns: ratio %.2f (target at most 3) "
                    "%s\n",
                    plain, least, plain / least, plain <= 3 * least ? "met" : "missed");
    if (const double wide = perText("ApplyWide", kWideTexts.size()); wide > 0)
        std::printf("text with accents, ideographs or kana without a piece: %.0f ns\n", wide);
    if (const double naming = perText("ApplyNaming", kNamingTexts.size()); naming > 0)
        std::printf("text naming the patient: %.0f ns\n", naming);
    for (const auto& [name, what] :
         {std::make_pair("ApplyPlainCyrillic", "ASCII text, Cyrillic patient"),
          std::make_pair("ApplyPlainGreek", "ASCII text, Greek patient"),
          std::make_pair("ApplyWideCyrillic", "text with accents, ideographs or kana, Cyrillic patient")})
        if (const double each =
                perText(name, std::string(name) == "ApplyWideCyrillic" ? kWideTexts.size() : kPlainTexts.size());
            each > 0)
            std::printf("%s without a piece: %.0f ns\n", what, each);
    for (const auto& [name, what] :
         {std::make_pair("Paint", "ASCII"), std::make_pair("PaintFolded", "folded"),
          std::make_pair("PaintCyrillic", "Cyrillic"), std::make_pair("PaintGreek", "Greek")})
        if (const double paint = perText(name, 1); paint > 0)
            std::printf("a paint of %zu values with its mask (%s patient): %.2f us (target under 20 us) %s\n",
                        kPlainTexts.size(), what, paint / 1000, paint < 20000 ? "met" : "missed");
    for (const auto& [name, what] :
         {std::make_pair("MakeMask", "ASCII"), std::make_pair("MakeCyrillicMask", "Cyrillic")})
        if (const double made = perText(name, 1); made > 0)
            std::printf("a mask made for a patient not seen before (%s name): %.2f us\n", what, made / 1000);
    for (const auto& [word, spaced, wordText, spacedText, what] :
         {std::make_tuple("NameWord", "NameSpaced", &kNameWord, &kNameSpaced, "1 MB word of the name repeated"),
          std::make_tuple("DigitRun", "DigitsSpaced", &kDigitRun, &kDigitsSpaced, "100 KB run of the ID's digits")})
    {
        const auto perByte = [&](const char* name, const std::string* text) {
            return reporter.cpuMedians.count(name) ? reporter.cpuMedians[name] / static_cast<double>(text->size())
                                                   : 0.0;
        };
        const double one = perByte(word, wordText), apart = perByte(spaced, spacedText);
        if (one > 0 && apart > 0)
            std::printf("%s: %.2f ns a byte (%.1f ms), the same bytes spaced %.2f ns a byte (%.1f ms): ratio %.2f "
                        "(target at most 1.5) %s\n",
                        what, one * 1e6, one * static_cast<double>(wordText->size()), apart * 1e6,
                        apart * static_cast<double>(spacedText->size()), one / apart,
                        one <= 1.5 * apart ? "met" : "missed");
    }
    if (const double cyrillic = perText("CyrillicValue", 1); cyrillic > 0)
        std::printf("a 64 KB tag-list value in Cyrillic, patient named in Cyrillic: %.1f ms\n", cyrillic);
    if (const double ascii = perText("AsciiValueCyrillic", 1); ascii > 0)
        std::printf("a 64 KB tag-list value in ASCII, patient named in Cyrillic: %.2f ms\n", ascii);
    std::printf("Hide Patient Data switched with 5,000 patients: see bench_open_folder --shapes patients:5000\n");
    benchmark::Shutdown();
    return 0;
}
