#pragma once
#include "gfx/color.h"
#include "gfx/context.h"
#include "gfx/geometry.h"
#include "gfx/image.h"
#include "gfx/text.h"
