#include "workflow/CasCadePageObserver.h"

#include "workflow/ModelChange.h"
#include "workflow/SeriesDataModel.h"

CasCadePageObserver::CasCadePageObserver() = default;

CasCadePageObserver::~CasCadePageObserver() = default;

void CasCadePageObserver::Page(const std::shared_ptr<Cell>&, int delta)
{
    const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel());
    if (!model || !model->GetSeries())
        return;
    // Wide arithmetic: rows and columns come from the frame and may be anything.
    long long last = static_cast<long long>(model->GetImageCount()) -
                     static_cast<long long>(model->Rows) * static_cast<long long>(model->Columns);
    if (last < 0)
        last = 0;
    const long long first = model->FirstImageIndex;
    long long target = first + delta;
    if (target < 0)
        target = 0;
    else if (target > last)
        target = last;
    if (target == first)
        return;
    model->FirstImageIndex = static_cast<int>(target);
    model->Notify(ChangeImageIndex);
}
