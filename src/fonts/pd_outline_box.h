#pragma once

#include "fonts/pd_font.h"

// Measures a glyph outline by flattening its curves into points: each
// quadratic or cubic segment is sampled at up to 32 steps (more for longer
// control polygons), and the box takes every sampled point. Contours are
// closed back to their first point; an outline without contours is one open
// chain. More than six points pending in one segment, or an outline that
// gives fewer than two points, yields the zero box.
PD_GLYPH_BOX measureOutline(const PD_GLYPH_OUTLINE& outline);
