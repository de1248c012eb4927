/*
 * Walks the item's whole tree once and rewrites in place the loaded string values that end in
 * padding, leaving the others as they are.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/text/TextPadding.h"

#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcstack.h"

#include <string>

namespace QevDatapackage
{

void TrimTextPadding(DcmItem& item)
{
    DcmStack stack;
    while (item.nextObject(stack, OFTrue).good())
    {
        DcmObject* object = stack.top();
        // A value left in the file stays there: reading it here would defeat leaving it.
        if (!object || !object->isLeaf() || !object->isaString())
            continue;
        DcmElement* element = static_cast<DcmElement*>(object);
        char* value = nullptr;
        Uint32 length = 0;
        if (!element->valueLoaded() || element->getString(value, length).bad() || !value)
            continue;
        Uint32 kept = length;
        // NULs and blanks may alternate: "AB \0" has length 4 and keeps 2. An all-blank value runs
        // down to 0 and is stored empty.
        while (kept > 0 && (value[kept - 1] == '\0' || value[kept - 1] == ' '))
            --kept;
        if (kept != length)
            element->putString(std::string(value, kept).c_str(), kept);
    }
}

} // namespace QevDatapackage
