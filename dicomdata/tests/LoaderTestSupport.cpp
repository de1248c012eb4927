/*
 * Gives loader tests a notifier that records what it is told, a clock with scripted readings,
 * scratch folders and small files to load. Each Notify method reduces its arguments to a Call of
 * plain strings and passes it to Record, which stores it under a mutex and then runs the optional
 * onCall hook; tests read the result through Calls and Count. The file writers share Check and
 * Save, so a failing DCMTK step throws instead of leaving a wrong test file behind.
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
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcuid.h"

#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPreINFO.h"

namespace LoaderTest {

namespace fs = std::filesystem;

// Empty series, image and file lists are left out, but the names' brackets are always printed: a
// "loaded" call may read loaded(series=1.2 [a.dcm ] files=[b.dcm ] count=0).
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

std::string FileName(const std::string& path)
{
    // Drops the folder, so expected names do not depend on where the scratch folder lies. Files of
    // the same name in different folders can't be told apart afterwards.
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

std::string ImageName(const std::shared_ptr<QevDatapackage::QevDicomImage>& image)
{
    // A null image gives an empty name, which the Call printer omits.
    return image ? FileName(image->GetFilePath()) : std::string();
}

// Keeps the order of the headers. Unlike ImageName it dereferences each pointer unchecked, so none
// may be null.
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

std::string NewUID()
{
    // A DICOM UID has at most 64 characters, so it fits with its terminator; the returned pointer
    // is copied into the string before the buffer goes.
    char uid[100];
    return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

void Save(DcmFileFormat& file, const std::string& path)
{
    // Lets tests name files in subfolders that do not exist yet.
    fs::create_directories(fs::path(path).parent_path());
    Check(file.saveFile(path.c_str(), EXS_LittleEndianExplicit), "save " + path);
}

} // namespace

std::vector<Call> RecordingNotifier::Calls() const
{
    // Returns a copy made under the lock, so a test can walk through it while a loader thread goes
    // on recording.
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

// Stores the call first and runs the hook second, so the hook already finds its own call in
// Calls(). The result is always true, whatever the hook does.
bool RecordingNotifier::Record(Call call)
{
    {
        // The inner scope releases the mutex before onCall runs; a hook that calls Calls() or
        // Count() would otherwise deadlock. The hook runs on the notifying thread, and
        // notifications from several threads may run it at the same time.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back(call);
    }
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
    call.names = HeaderNames(preInfos);
    // Recorded as the loader passed it and not derived from preInfos, so a test can compare the
    // two.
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
    // A null image still adds an empty name, so positions in names match those in images.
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
    // The headers go to names and the paths to files, which keeps the two lists apart in the
    // recorded call.
    call.names = HeaderNames(preInfos);
    call.files = FileNames(files);
    return Record(call);
}

// Plays the given times back in order and then repeats the last: {0, 100, 250} reads 0, 100, 250,
// 250 and so on. At least one time is required, since with none size() - 1 wraps round and there
// is no element to return.
QevDatapackage::QevDicomLoader::MonotonicClock StepClock(std::vector<std::int64_t> times)
{
    // Held by shared pointer so that copies of the returned function advance one common position.
    // The position is not synchronised, so the clock must not be read from two threads at once.
    auto state = std::make_shared<std::pair<std::vector<std::int64_t>, std::size_t>>(std::move(times), 0);
    return [state]() -> std::int64_t {
        const auto& t = state->first;
        const std::size_t k = std::min(state->second++, t.size() - 1);
        return t[k];
    };
}

ScratchFolder::ScratchFolder()
{
    // The process number separates test programs running side by side, the serial separates
    // folders within one process: process 4242 gets kastorin-loader-4242-0, then -1.
    static std::atomic<int> serial{0};
    m_path = fs::temp_directory_path()
        / ("kastorin-loader-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // A folder of this name can only be left from an earlier process with the same number; its
    // files would otherwise turn up in a scan.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    fs::remove_all(m_path, ec);
}

// Writes a 2 x 2 unsigned 16-bit image. Each call gets a new SOP Instance UID but the same patient
// and study, so files differ in series only as far as seriesUID does.
void WriteImage(const std::string& path, const std::string& seriesUID, const std::string& modality)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    // Stays CT whatever modality is passed; that argument only fills the Modality attribute.
    Check(ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage), "SOP class");
    Check(ds->putAndInsertString(DCM_SOPInstanceUID, NewUID().c_str()), "SOP instance");
    Check(ds->putAndInsertString(DCM_PatientID, "LOADER-TEST"), "patient");
    Check(ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1"), "study");
    Check(ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUID.c_str()), "series");
    Check(ds->putAndInsertString(DCM_Modality, modality.c_str()), "modality");
    Check(ds->putAndInsertUint16(DCM_SamplesPerPixel, 1), "spp");
    Check(ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2"), "photometric");
    Check(ds->putAndInsertUint16(DCM_Rows, 2), "rows");
    Check(ds->putAndInsertUint16(DCM_Columns, 2), "columns");
    Check(ds->putAndInsertUint16(DCM_BitsAllocated, 16), "bits allocated");
    Check(ds->putAndInsertUint16(DCM_BitsStored, 16), "bits stored");
    Check(ds->putAndInsertUint16(DCM_HighBit, 15), "high bit");
    Check(ds->putAndInsertUint16(DCM_PixelRepresentation, 0), "representation");
    // Rows times Columns values; a change to either needs a matching change here.
    const Uint16 pixels[4] = {0, 100, 200, 300};
    Check(ds->putAndInsertUint16Array(DCM_PixelData, pixels, 4), "pixels");
    Save(file, path);
}

// Shares patient and study with WriteImage but has no rows, columns or pixels, so it gives the
// loader a valid DICOM file that holds no picture.
void WritePresentationState(const std::string& path, const std::string& seriesUID)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    Check(ds->putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage), "SOP class");
    Check(ds->putAndInsertString(DCM_SOPInstanceUID, NewUID().c_str()), "SOP instance");
    Check(ds->putAndInsertString(DCM_PatientID, "LOADER-TEST"), "patient");
    Check(ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1"), "study");
    Check(ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUID.c_str()), "series");
    Check(ds->putAndInsertString(DCM_Modality, "PR"), "modality");
    Save(file, path);
}

void WriteJunk(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    // These 16 bytes are shorter than the 128-byte preamble that precedes the DICM mark of a DICOM
    // file. The temporary stream writes them out and closes at the end of the statement.
    std::ofstream(path, std::ios::binary) << "not a DICOM file";
}

void WriteDicomDir(const std::string& path, const std::vector<std::string>& referencedFileIDs)
{
    DcmFileFormat file;
    DcmMetaInfo* meta = file.getMetaInfo();
    // The dataset of a directory has no SOP class or instance of its own, so both are put into the
    // meta header by hand.
    Check(meta->putAndInsertString(DCM_MediaStorageSOPClassUID, UID_MediaStorageDirectoryStorage), "meta class");
    Check(meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, NewUID().c_str()), "meta instance");
    DcmDataset* ds = file.getDataset();
    Check(ds->putAndInsertString(DCM_FileSetID, "LOADERTEST"), "file set");
    // One record for each upper level, followed by one IMAGE record per file ID. No offsets are
    // written to link them, so the hierarchy shows only in the order of the items. An empty ID
    // list leaves just these three.
    const char* levels[] = {"PATIENT", "STUDY", "SERIES"};
    for (const char* level : levels) {
        auto* item = new DcmItem(); // owned by the sequence from insertion on
        Check(item->putAndInsertString(DCM_DirectoryRecordType, level), "record type");
        Check(ds->insertSequenceItem(DCM_DirectoryRecordSequence, item), "record");
    }
    for (const auto& id : referencedFileIDs) {
        auto* item = new DcmItem();
        Check(item->putAndInsertString(DCM_DirectoryRecordType, "IMAGE"), "record type");
        // Stored as given; DICOM separates the folder parts of a file ID with backslashes.
        Check(item->putAndInsertString(DCM_ReferencedFileID, id.c_str()), "file id");
        Check(ds->insertSequenceItem(DCM_DirectoryRecordSequence, item), "record");
    }
    Save(file, path);
}

} // namespace LoaderTest
