#pragma once

// ToolId lives with the other ids in the vocabulary header.
#include "cells/CommandIds.h"
