#pragma once
// What the host learns about a document's fonts: the records of the fonts
// used so far, and the installed file that renders a font named as in the PDF.

#include <cstdint>
#include <memory>

#include "base/pd_host_memory.h"
#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"

class CPD_FONT;
class PD_DOC;

// The first font of the document's pages (the font scan) whose name as
// declared in the PDF is szFontName, byte for byte; null for none.
CPD_FONT* findDeclaredFont(PD_DOC* pDoc, const char* szFontName);

// Looks szFontName up among every font of the document's pages (first match
// by the declared name, byte for byte). szPath gets the matched installed
// file (cut to nPathSize bytes; the host's buffer holds PD_MATCHED_PATH_SIZE), the scales and program state the font
// records; an unknown name gives "", 1.0, 1.0 and 0.
void getMatchedFontFile(PD_DOC* pDoc, const char* szFontName, char* szPath, uint32_t nPathSize,
                        double* pdScaleX, double* pdScaleY, uint32_t* pdwProgramState);

typedef std::unique_ptr<PD_FONT_INFO[], PD_HOST_FREE> PD_FONT_RECORDS;

// One record per entry of the document font list (host memory, which the
// host frees with KlvFree once it is handed over), or null when the list is
// empty or memory runs out. *pbUndecodable: some font shows more than 5
// glyphs, over 60 % of them without a Unicode value.
PD_FONT_RECORDS buildFontRecords(PD_DOC* pDoc, uint32_t* pdwCount, uint8_t* pbUndecodable);

// The PDF font of entry nIndex of the document font list: its BaseFont, the
// name findDeclaredFont takes, its kind, and whether that name finds this
// very font. False (and *pOut zeroed) when there is no such entry.
bool describePdfFont(PD_DOC* pDoc, uint32_t nIndex, PD_PDF_FONT* pOut);
