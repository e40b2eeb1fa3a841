#pragma once

class CPD_OBJ;

// The string being shown and the current font of a page. Text showing adds
// the string copy, the code cursor and the glyph box work area here.
struct PD_TEXT_RUN {
    CPD_OBJ* m_pFont = nullptr; // the current font (a font object), borrowed; null for none
};
