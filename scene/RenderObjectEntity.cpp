/*
 * Keeps the palette as the entity's own copy, so the caller's table may go after the call.
 */
#include "scene/RenderObjectEntity.h"

namespace VornDicomScene
{

RenderObjectEntity::~RenderObjectEntity() = default;

void RenderObjectEntity::SetColorTable(const unsigned char* table)
{
    if (table)
        colorTable.assign(table, table + 768);
    else
        colorTable.clear();
}

} // namespace VornDicomScene
