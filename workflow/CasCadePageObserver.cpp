/*
 * Shifts the series model's first visible image by the page delta and notifies only when the
 * clamped index differs.
 */
#include "workflow/CasCadePageObserver.h"

#include <algorithm>

#include "cells/ModelChange.h"
#include "workflow/SeriesDataModel.h"

CasCadePageObserver::CasCadePageObserver() = default;

CasCadePageObserver::~CasCadePageObserver() = default;

void CasCadePageObserver::Page(const std::shared_ptr<Cell>&, int delta)
{
    const std::shared_ptr<SeriesDataModel> model = std::dynamic_pointer_cast<SeriesDataModel>(GetDataModel());
    if (!model || !model->GetSeries())
        return;
    const long long first = model->FirstImageIndex;
    // The sum is formed in long long, so a large delta cannot overflow int. With a last index of
    // 12, first 10 and delta 4 give 12.
    const long long target = std::clamp(first + delta, 0LL, static_cast<long long>(model->GetLastFirstImageIndex()));
    if (target == first)
        return;
    model->FirstImageIndex = static_cast<int>(target);
    model->Notify(ChangeImageIndex);
}
