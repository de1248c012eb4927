/*
 * Turns each report of a loader command into a Call, with paths cut down to file names, and
 * appends it to a list behind a mutex, so a test can compare a whole run with an expected list.
 * The rest prepares the input of such a run: a clock that replays given times, a scratch folder,
 * and small images, presentation states, junk files and DICOMDIRs in it. The DICOM writers throw
 * std::runtime_error when a file cannot be written, which ends a test at its setup. DCMTK's
 * osconfig.h stays ahead of its other headers, which depend on the macros it defines.
 */
#include "dcmtk/config/osconfig.h"

#include "LoaderTestSupport.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include <unistd.h>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/TestImages.h"

namespace LoaderTest {

namespace fs = std::filesystem;

// GoogleTest prints a Call through this when a comparison fails. Empty series, image and files are
// left out, while names and count are printed even when empty or 0: a "loading" call of s1 and s2
// reads "loading([s1 s2 ] count=2)".
std::ostream& operator<<(std::ostream& os, const Call& call)
{
    os << call.op << "(";
    if (!call.seriesUID.empty())
        os << "series=" << call.seriesUID << " ";
    if (!call.image.empty())
        os << "image=" << call.image << " ";
    os << "[";
    for (const auto& n : call.names)
        os << n << " ";
    os << "]";
    if (!call.files.empty()) {
        os << " files=[";
        for (const auto& n : call.files)
            os << n << " ";
        os << "]";
    }
    return os << " count=" << call.count << ")";
}

// Drops the folder, which differs from run to run, so expected calls can be written as constants.
// Files of the same name in different folders can't be told apart afterwards.
std::string FileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::vector<std::string> FileNames(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    for (const auto& p : paths)
        names.push_back(FileName(p));
    return names;
}

namespace {

constexpr const char* kStudyUID = "1.2.826.0.1.3680043.10.1";

// A null image gives the empty string, the default of Call::image, so it matches an expected call
// that sets no image.
std::string ImageName(const std::shared_ptr<QevDatapackage::QevDicomImage>& image)
{
    return image ? FileName(image->GetFilePath()) : std::string();
}

// Unlike ImageName, this needs every entry to be non-null.
std::vector<std::string> HeaderNames(const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& preInfos)
{
    std::vector<std::string> names;
    for (const auto& h : preInfos)
        names.push_back(FileName(h->GetFilePath()));
    return names;
}

void Check(const OFCondition& condition, const std::string& what)
{
    if (condition.bad())
        throw std::runtime_error(what + ": " + condition.text());
}

void Save(DcmFileFormat& file, const std::string& path)
{
    // saveFile does not make missing folders, and paths such as "DD/IMG/IM1" name new ones.
    fs::create_directories(fs::path(path).parent_path());
    Check(file.saveFile(path.c_str(), EXS_LittleEndianExplicit), "save " + path);
}

} // namespace

std::vector<Call> RecordingNotifier::Calls() const
{
    // The list is copied under the lock, so a test can walk the result while other threads still
    // record.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

std::size_t RecordingNotifier::Count(const std::string& op) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::size_t n = 0;
    for (const auto& c : m_calls)
        n += c.op == op ? 1 : 0;
    return n;
}

bool RecordingNotifier::Record(Call call)
{
    {
        // The lock ends with this block, before onCall runs: the mutex is not recursive, so a
        // callback that asks for Calls() or Count() would otherwise deadlock.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(call);
    }
    // The call is already in the list here, so a callback that throws leaves it recorded and the
    // exception reaches whoever made the report. onCall is read without the lock, so set it before
    // reports can arrive.
    if (onCall)
        onCall(call);
    return true;
}

bool RecordingNotifier::NotifyScanningFolder(const std::shared_ptr<QevDatapackage::QevDicomImage>& image,
                                             const std::vector<std::string>& files)
{
    Call call;
    call.op = "scanning";
    call.image = ImageName(image);
    call.names = FileNames(files);
    return Record(call);
}

bool RecordingNotifier::NotifyScannedFolder()
{
    Call call;
    call.op = "scanned";
    return Record(call);
}

bool RecordingNotifier::NotifyPreLoadingFiles(const std::shared_ptr<QevDatapackage::QevDicomImage>& image,
                                              const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& preInfos,
                                              const std::uint64_t& count)
{
    Call call;
    call.op = "preloadingFiles";
    call.image = ImageName(image);
    // The first image stays out of the names: image t1 with header t2 gives image "t1" and names
    // [t2].
    call.names = HeaderNames(preInfos);
    call.count = count;
    return Record(call);
}

bool RecordingNotifier::NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& preInfos,
                                              const std::uint64_t& count)
{
    Call call;
    call.op = "preloadingInfos";
    call.names = HeaderNames(preInfos);
    call.count = count;
    return Record(call);
}

bool RecordingNotifier::NotifyPreLoadedFiles(const std::string& seriesUID, const std::vector<std::string>& files)
{
    Call call;
    call.op = "preloaded";
    call.seriesUID = seriesUID;
    call.names = FileNames(files);
    return Record(call);
}

bool RecordingNotifier::NotifyLoadingImages(const std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>>& images,
                                            const std::uint64_t& count)
{
    Call call;
    call.op = "loading";
    for (const auto& image : images)
        call.names.push_back(ImageName(image));
    call.count = count;
    return Record(call);
}

bool RecordingNotifier::NotifyLoadedImages(const std::string& seriesUID,
                                           const std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>& preInfos,
                                           const std::vector<std::string>& files)
{
    Call call;
    call.op = "loaded";
    call.seriesUID = seriesUID;
    // Headers and plain files handed back are kept in separate lists, so a test sees which kind
    // each one was.
    call.names = HeaderNames(preInfos);
    call.files = FileNames(files);
    return Record(call);
}

QevDatapackage::QevDicomLoader::MonotonicClock StepClock(std::vector<std::int64_t> times)
{
    // Copies of a std::function copy the lambda; the shared state makes them all advance one
    // position. The position has no lock, so reads must not overlap.
    auto state = std::make_shared<std::pair<std::vector<std::int64_t>, std::size_t>>(std::move(times), 0);
    return [state]() -> std::int64_t {
        const auto& t = state->first;
        // With times {0, 100} the reads give 0, 100, 100 and so on. The list needs at least one
        // value, since size() - 1 wraps around for an empty one.
        const std::size_t k = std::min(state->second++, t.size() - 1);
        return t[k];
    };
}

ScratchFolder::ScratchFolder()
{
    static std::atomic<int> serial{0};
    // The process id separates test processes running at once, the serial number the folders
    // within one process.
    m_path = fs::temp_directory_path()
        / ("kastorin-loader-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // Process ids get reused, so a folder left by an earlier run may have this name.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    // The error_code form does not throw on a failed removal; an exception leaving a destructor
    // would end the test program.
    fs::remove_all(m_path, ec);
}

void WriteImage(const std::string& path, const std::string& seriesUID, const std::string& modality)
{
    KastorinTest::ImageRecipe recipe;
    recipe.rows = 2;
    recipe.columns = 2;
    recipe.rampStep = 100;
    recipe.patientID = "LOADER-TEST";
    recipe.studyUID = kStudyUID;
    recipe.seriesUID = seriesUID;
    recipe.modality = modality;
    if (!KastorinTest::WriteImageFile(recipe, path))
        throw std::runtime_error("cannot write " + path);
}

void WritePresentationState(const std::string& path, const std::string& seriesUID)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    Check(ds->putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage), "SOP class");
    // The temporary UID lives until the end of this statement, which is enough because DCMTK
    // copies the value.
    Check(ds->putAndInsertString(DCM_SOPInstanceUID, KastorinTest::NewUID().c_str()), "SOP instance");
    Check(ds->putAndInsertString(DCM_PatientID, "LOADER-TEST"), "patient");
    Check(ds->putAndInsertString(DCM_StudyInstanceUID, kStudyUID), "study");
    Check(ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUID.c_str()), "series");
    Check(ds->putAndInsertString(DCM_Modality, "PR"), "modality");
    Save(file, path);
}

void WriteJunk(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << "not a DICOM file";
}

void WriteDicomDir(const std::string& path, const std::vector<std::string>& referencedFileIDs)
{
    // The three upper levels reference no file. Two ids give five records, the last two being
    // IMAGE records in the order given.
    std::vector<std::pair<std::string, std::string>> records = {{"PATIENT", ""}, {"STUDY", ""}, {"SERIES", ""}};
    for (const auto& id : referencedFileIDs)
        records.emplace_back("IMAGE", id);
    if (!KastorinTest::WriteDicomDir(path, records))
        throw std::runtime_error("cannot write " + path);
}

} // namespace LoaderTest
