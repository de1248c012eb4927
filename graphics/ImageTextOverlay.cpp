/*
 * Passes a layout to the overlay's graphic, or returns false while there is none.
 */
#include "graphics/ImageTextOverlay.h"

ImageTextOverlay::ImageTextOverlay() = default;

ImageTextOverlay::~ImageTextOverlay() = default;

bool ImageTextOverlay::LoadLayout(const std::string& layoutXml)
{
    return m_graphic ? m_graphic->LoadLayout(layoutXml) : false;
}
