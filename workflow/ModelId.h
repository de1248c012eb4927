#pragma once

// ModelId lives with the other ids in the vocabulary header.
#include "cells/CommandIds.h"
