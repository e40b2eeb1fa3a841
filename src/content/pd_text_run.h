#pragma once

class CPD_FONT;

// The string being shown and the current font of a page. Text showing adds
// the string copy, the code cursor and the glyph box work area here.
struct PD_TEXT_RUN {
    CPD_FONT* m_pFont = nullptr; // the current font, borrowed; null for none
};
