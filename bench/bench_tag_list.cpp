// The tag list on a dataset of 20,000 elements: one keystroke of the filter and one choice of a
// sequence item in the real window (model, view and a repaint), against a keystroke handled by
// refilling a table of widget items with every row, and against the 100 ms within which a
// keystroke must show. Prints the medians, the ratio and "met" or "MISSED".
#include "dcmtk/config/osconfig.h"

#include "bench/MedianReporter.h"
#include "dicomdata/records/DicomTagList.h"
#include "shell/ShowTagDialog.h"
#include "shell/TagListModel.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcvrds.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "dcmtk/dcmdata/dcvrus.h"
#include "dcmtk/oflog/oflog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace
{

constexpr int kElements = 20000;
constexpr double kKeystrokeLimitMs = 100.0;

// `count` private elements in odd groups from 0x0029 on: long strings, decimal pairs, numbers.
void AddElements(DcmItem& item, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const Uint16 group = static_cast<Uint16>(0x0029 + 2 * (i / 0xE000));
        const Uint16 element = static_cast<Uint16>(0x1000 + i % 0xE000);
        DcmElement* made = nullptr;
        switch (i % 3)
        {
        case 0:
            made = new DcmLongString(DcmTag(group, element, EVR_LO));
            made->putString(("Value " + std::to_string(i) + " of the generated list").c_str());
            break;
        case 1:
            made = new DcmDecimalString(DcmTag(group, element, EVR_DS));
            made->putString((std::to_string(i) + ".5\\" + std::to_string(i % 97) + ".25").c_str());
            break;
        default:
            made = new DcmUnsignedShort(DcmTag(group, element, EVR_US));
            made->putUint16(static_cast<Uint16>(i));
            break;
        }
        item.insert(made, true);
    }
}

std::shared_ptr<DcmDataset> LargeDataset()
{
    auto dataset = std::make_shared<DcmDataset>();
    dataset->putAndInsertString(DCM_PatientName, "Doe^Jane");
    dataset->putAndInsertString(DCM_PatientID, "P-0010");
    AddElements(*dataset, kElements);
    // A sequence of two items of half as many elements each.
    for (int n = 0; n < 2; ++n)
    {
        DcmItem* item = nullptr;
        dataset->findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
        AddElements(*item, kElements / 2);
    }
    return dataset;
}

std::shared_ptr<DcmDataset>& Dataset()
{
    static std::shared_ptr<DcmDataset> dataset = LargeDataset();
    return dataset;
}

// Typing a word that only values hold, one that nothing holds (every text of every row is
// searched), then deleting back.
const char* const kTyping[] = {"v",         "va", "val", "valu", "value", "value 1", "value 19",
                               "value 199", "q",  "qz",  "qzx",  "qz",    "q",       ""};

void BM_ListRows(benchmark::State& state)
{
    const QevDatapackage::DicomTagList list(Dataset());
    for (auto _ : state)
        benchmark::DoNotOptimize(list.ListRows());
}

void BM_FilterKeystroke(benchmark::State& state)
{
    CShowTagDialog dialog("bench", QevDatapackage::DicomTagList(Dataset()));
    dialog.show();
    size_t step = 0;
    for (auto _ : state)
    {
        dialog.GetSearchBox()->setText(kTyping[step++ % std::size(kTyping)]);
        dialog.GetTagList()->viewport()->repaint();
    }
    state.counters["rows"] = dialog.GetModel()->GetAllRowCount();
}

void BM_SequenceChoice(benchmark::State& state)
{
    CShowTagDialog top("bench", QevDatapackage::DicomTagList(Dataset()));
    const int row = [&] {
        for (int r = 0; r < top.GetModel()->rowCount(); ++r)
        {
            if (top.GetModel()->Row(r)->sequence.IsSequence())
                return r;
        }
        return -1;
    }();
    CShowTagDialog* nested = top.OnDblClkTagList(row);
    int item = 0;
    for (auto _ : state)
    {
        item = 1 - item;
        nested->GetItemCombo()->setCurrentIndex(item);
        nested->GetTagList()->viewport()->repaint();
    }
    state.counters["rows"] = nested->GetModel()->GetAllRowCount();
}

// A keystroke as a list of widget items handles it: every row taken out and every match put
// back, six items each (the empty filter matches all).
void BM_PeerWidgetItemsKeystroke(benchmark::State& state)
{
    const std::vector<QevDatapackage::DicomTagRow> rows = QevDatapackage::DicomTagList(Dataset()).ListRows();
    QTableWidget table(0, 6);
    table.resize(665, 447);
    table.show();
    for (auto _ : state)
    {
        table.setRowCount(0);
        table.setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        {
            const QevDatapackage::DicomTagRow& row = rows[static_cast<size_t>(r)];
            const std::string* texts[] = {&row.tagId, &row.vr, &row.vm, &row.length, &row.description, &row.value};
            for (int c = 0; c < 6; ++c)
                table.setItem(r, c, new QTableWidgetItem(QString::fromStdString(*texts[c])));
        }
        table.viewport()->repaint();
    }
}

BENCHMARK(BM_ListRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SequenceChoice)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PeerWidgetItemsKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Dataset();

    // The window writes a trace line per listing to the standard output: that goes to /dev/null,
    // the figures to the standard error.
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    const int nullOut = open("/dev/null", O_WRONLY);
    dup2(nullOut, STDOUT_FILENO);
    MedianReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(nullOut);
    close(savedOut);

    const auto median = [&](const char* name) {
        const auto found = reporter.medians.find(name);
        return found == reporter.medians.end() ? -1.0 : found->second;
    };
    const double keystroke = median("BM_FilterKeystroke");
    const double choice = median("BM_SequenceChoice");
    const double peer = median("BM_PeerWidgetItemsKeystroke");
    const auto verdict = [](double ms) { return ms >= 0.0 && ms <= kKeystrokeLimitMs ? "met" : "MISSED"; };
    std::printf("%d elements: listing %.2f ms\n", kElements, median("BM_ListRows"));
    std::printf("filter keystroke %.2f ms (limit %.0f ms): %s; widget items refilled %.2f ms, %.1f x ours\n", keystroke,
                kKeystrokeLimitMs, verdict(keystroke), peer, keystroke > 0.0 ? peer / keystroke : -1.0);
    std::printf("sequence item choice (%d elements) %.2f ms (limit %.0f ms): %s\n", kElements / 2, choice,
                kKeystrokeLimitMs, verdict(choice));
    benchmark::Shutdown();
    return 0;
}
