// Writes the seed corpus of fuzz_dicomdir into the folder given: DICOMDIRs whose file IDs name the
// media's images, its links and the decoys around it.
#include "dicomdata/testsupport/DicomTestWriter.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    using Records = std::vector<std::pair<std::string, std::string>>;
    const std::vector<Records> seeds = {
        {{"PATIENT", ""}, {"STUDY", ""}, {"SERIES", ""}, {"IMAGE", "IMG\\IM1"}, {"IMAGE", "IMG\\IM2"}},
        {{"PATIENT", ""}, {"IMAGE", "img\\IM1"}, {"IMAGE", "IMG\\IM3"}, {"IMAGE", "SUB\\DEEP\\IM4"}},
        {{"IMAGE", "..\\BESIDE"}, {"IMAGE", "..\\IMG\\IM1"}, {"IMAGE", "IMG\\..\\..\\BESIDE"}},
        {{"IMAGE", "OUT\\IM1"}, {"IMAGE", "ESC"}, {"IMAGE", "SELF\\IMG\\IM1"}, {"IMAGE", "SELF\\DICOMDIR"}},
        {{"IMAGE", "\\IMG\\IM1"}, {"IMAGE", "C:\\IMG\\IM1"}, {"IMAGE", ".\\IMG\\IM2"}, {"IMAGE", "IMG\\\\IM2"}},
        {{"IMAGE", "IMG\\IM9"}, {"IMAGE", "DICOMDIR"}, {"SERIES", "IMG\\IM1"}, {"IMAGE", "IMG"}},
    };
    int written = 0;
    for (const Records& records : seeds)
        written += KastorinTest::WriteDicomDir(std::string(argv[1]) + "/seed" + std::to_string(written), records);
    return written == static_cast<int>(seeds.size()) ? 0 : 1;
}
