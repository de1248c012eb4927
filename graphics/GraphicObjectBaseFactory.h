#pragma once

#include <string>

#include "graphics/GraphicObjectBase.h"
#include "graphics/ObjectFactory.h"

/// The process-wide factory that re-creates graphics by the class name of their XML form (the
/// paste command). Created on first use and never destroyed. UI thread only.
class GraphicObjectBaseFactory : public ObjectFactory<GraphicObjectBase, std::string>
{
public:
    static GraphicObjectBaseFactory* GetInstance();

private:
    GraphicObjectBaseFactory() = default;
};

/// Registers the twelve measurement classes that can be saved and pasted: each shape alone and as
/// the labelled measurement the tools make. Called once at start-up, explicitly: registrations by
/// static initialisers would be dropped by the linker from a static library. Calling it again
/// changes nothing.
void RegisterGraphicClasses();
