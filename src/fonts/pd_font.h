#pragma once
// The font factory and the base of every font class. A font is an object of
// the object model (kind 10), so it can stand where its dictionary stood and
// be found again by the same lookups.

#include <cstddef>
#include <cstdint>
#include <vector>
#include <memory>

#include "fonts/pd_encoding.h"
#include "fontmatch/pd_font_names.h"
#include "base/pd_host_memory.h"
#include "objects/pd_obj.h"

class CPD_STREAM;
class PD_CID_VERTICAL;
class PD_GLYPH_PROC_RUNNER;
class PD_TOUNICODE_MAP;

typedef struct FT_LibraryRec_* FT_Library;

// The font kind, from the exact Subtype name.
enum PdFontKind : uint32_t
{
    PD_FONTKIND_OTHER = 0,    // any other name, or none
    PD_FONTKIND_TYPE0 = 1,
    PD_FONTKIND_TYPE1 = 2,
    PD_FONTKIND_MMTYPE1 = 3,
    PD_FONTKIND_TYPE3 = 4,
    PD_FONTKIND_TRUETYPE = 5,
    PD_FONTKIND_CIDTYPE0 = 6,
    PD_FONTKIND_CIDTYPE2 = 7
};

// Kind of a Subtype value: a name from the table, else PD_FONTKIND_OTHER.
// Resolving an indirect value may throw what the lookup throws.
PdFontKind fontKindOf(CPD_OBJ* pSubtype);

// Per-code results of the font operations.
enum
{
    PD_GLYPH_OK = 0,
    PD_GLYPH_NONE = 8,      // the code maps to no glyph
    PD_GLYPH_NO_WIDTHS = 10,
    PD_GLYPH_LOAD_FAILED = 12,
    PD_GLYPH_NO_OUTLINE = 13 // a box to be measured from an outline that is not there
};

// Program state reported with the matched file.
enum
{
    PD_PROGRAM_NO_DESCRIPTOR = 0, // a substitute-class font without a font descriptor
    PD_PROGRAM_EMBEDDED = 1,      // an embedded font program stream was found
    PD_PROGRAM_NONE = 2           // no embedded program
};

// One description of a font. The strings (host memory) and the encoding
// are its own.
struct PD_FONT_DESC
{
    PD_HOST_ARRAY<char> name;  // or null
    PD_HOST_ARRAY<char> path;  // or null
    PdFontKind fontKind;
    PdEncodingKind encodingKind;
    std::unique_ptr<PD_ENCODING> encoding; // or null
    uint32_t codeBytes; // the encoding's bytes per code (1 or 2; 0: several lengths), kept by setEncoding
    uint32_t style;
    double scaleX;
    double scaleY;

    PD_FONT_DESC();

    // Stores a copy of the string in place of the previous one; null clears.
    void setName(const char* szName);
    void setPath(const char* szPath);
    // Takes pEncoding in place of the previous encoding object.
    void setEncoding(std::unique_ptr<PD_ENCODING> pEncoding);
    // Name, path, kind and style of one font program, scaled by (dScaleX, 1).
    void setFont(const char* szName, const char* szPath, PdFontKind nKind, uint32_t dwStyle, double dScaleX);
};

// A Differences encoding (an Encoding dictionary, or none) without a BaseEncoding:
// the font program's own encoding may stand as its base.
bool isDifferencesWithoutBase(const PD_FONT_DESC& desc);

// The outline of the glyph last asked for. The arrays grow and never shrink;
// every request overwrites the record.
struct PD_GLYPH_OUTLINE
{
    int16_t nContours;
    int16_t nPoints;
    PD_HOST_ARRAY<double> points;        // nPoints pairs (x, y) in em units
    PD_HOST_ARRAY<uint8_t> tags;         // 0 quadratic control, 1 on the curve, 2 cubic control
    PD_HOST_ARRAY<uint16_t> contourEnds; // index of each contour's last point
    int32_t flags;

    PD_GLYPH_OUTLINE();

    // Room for that many points and contours (counts set, contents unset).
    // Throws the no-memory status when the host allocator fails.
    void reserve(int16_t nPointCount, int16_t nContourCount);

private:
    int32_t m_nPointRoom;
    int32_t m_nContourRoom;
};

struct PD_ADVANCE
{
    double dx;
    double dy;
};

// What vertical writing (WMode 1) needs of a glyph, in units of the font
// size: the vertical advance w1 (negative: downward) and the position vector
// (vx, vy) from the glyph's horizontal origin to its vertical origin.
struct PD_VERTICAL_METRICS
{
    double w1;
    double vx;
    double vy;
};

// Glyph box in font-size units: left, height, width, top. Classes may give the
// vertical pair as (-height, bottom), which has the same four corners.
struct PD_GLYPH_BOX
{
    double left;
    double height;
    double width;
    double top;
};

// What the text run learnt of a font, code by code: the answers never change
// once the font is made, and the strings of a document repeat a few dozen
// codes. 256 slots; a one-byte code has its own, two-byte codes share them
// by slotOf and a slot keeps the last code that asked. A slot's entry parts
// are set only where abKnown has their bit.
struct PD_CODE_MEMO
{
    enum { ADVANCE = 1, BOX = 2, VALUES = 4, ALL = 7 };
    struct PD_ENTRY
    {
        PD_ADVANCE adv;
        PD_GLYPH_BOX box;
        uint32_t dwBoxStatus;
        uint32_t nValues;         // ToUnicode units; 0 when the encoding's value serves
        const uint16_t* pValues;  // the ToUnicode units
        uint16_t wValue;          // the encoding's value

        // The values once VALUES is known: their count (nSingle for the
        // encoding's one) and in *ppValues where they are.
        uint32_t values(const uint16_t** ppValues, uint32_t nSingle) const
        {
            if (nValues) {
                *ppValues = pValues;
                return nValues;
            }
            *ppValues = &wValue;
            return nSingle;
        }
    };
    static uint32_t slotOf(uint32_t dwCode) { return (dwCode ^ (dwCode >> 8)) & 0xFF; }
    // The entry of a code whose parts are all known, or null.
    const PD_ENTRY* known(uint32_t dwCode) const
    {
        uint32_t s = slotOf(dwCode);
        return abKnown[s] == ALL && awCode[s] == dwCode ? &aEntries[s] : nullptr;
    }
    // The slot of a code, taken over from the code it held before.
    uint32_t claim(uint32_t dwCode)
    {
        uint32_t s = slotOf(dwCode);
        if (awCode[s] != dwCode) {
            awCode[s] = static_cast<uint16_t>(dwCode);
            abKnown[s] = 0;
        }
        return s;
    }
    uint8_t abKnown[256];
    uint16_t awCode[256];
    PD_ENTRY aEntries[256];
};

class CPD_FONT : public CPD_OBJ
{
public:
    enum { KIND = PD_KIND_FONT };

    ~CPD_FONT() override;

    int kind() const override { return PD_KIND_FONT; }

    // Advance of the glyph of one code in units of the font size. The code is
    // 1 byte, or 2 big-endian bytes when the encoding has 2 bytes per code.
    // Where codes have several lengths (bytesPerCode 0), the font reads the
    // code's length from its bytes: the caller hands PD_MAX_CODE_BYTES bytes,
    // zeros after the code. The same holds for every per-code operation.
    virtual uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut);
    // dx: widest advance in em units; dy: the height factor 1.0.
    virtual uint32_t getFontMetrics(PD_ADVANCE* pOut);
    virtual uint32_t getExtraMetrics(uint32_t dwCode, PD_ADVANCE* pOut);
    // Copies name, path, fontKind and encodingKind of the declared and the used
    // description, and whether an embedded program was found.
    virtual bool getDescriptions(PD_FONT_DESC* pDeclared, PD_FONT_DESC* pUsed, uint8_t* pbEmbedded);
    // Builds m_pToUnicode from a ToUnicode value (see pd_font.cpp).
    virtual bool readToUnicode(CPD_OBJ** ppValue);
    // Copies the matched installed file path with its NUL into szOut, cut to
    // fit nSize bytes; returns the number of bytes written, NUL included.
    virtual uint32_t getMatchedFile(char* szOut, uint32_t nSize);
    virtual void getProgramState(uint32_t* pdwOut);
    virtual void getMatchScale(double* pdScaleX, double* pdScaleY);
    virtual void getDescs(PD_FONT_DESC** ppDeclared, PD_FONT_DESC** ppUsed, PD_FONT_DESC** ppMatched);

    // The box of a code's glyph as the font's program gives it: 0, 8 or 12,
    // the box zeroed when there is none. A font without a program to measure
    // its glyphs answers 8.
    virtual uint32_t getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut);
    // The outline of a code's glyph (the font's own record, valid until the
    // next request), or null when the code has no glyph or it cannot be loaded.
    virtual PD_GLYPH_OUTLINE* getGlyphOutline(const uint8_t* pCode);
    // The box a letter of the code takes: unless the font says otherwise, its
    // outline measured by flattening the curves (13 without an outline, the
    // zero box for one that gives no extent). Fonts whose programs measure
    // their glyphs give getGlyphBox.
    virtual uint32_t getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut);

    // The encoding object codes are read with (the declared one), or null.
    PD_ENCODING* encoding() const { return m_pdfDesc.encoding.get(); }
    // The Unicode text of a code where the ToUnicode map has none and the
    // font knows more than its encoding's unicodeOf: the count of UTF-16
    // units and in *ppUnits where they are (they stay there for the font's
    // life); 0 when unicodeOf says all there is. Unless a font says
    // otherwise, its encoding's textOf.
    virtual uint32_t textOfCode(uint32_t dwCode, const uint16_t** ppUnits);

    // Vertical writing: the font writes top to bottom (WMode 1). Only a
    // composite font can.
    virtual bool isVertical() const;
    // The vertical metrics of a code's glyph: a CID font's W2 and DW2; any
    // other font answers 8 with the default ones (w1 -1, vx half the
    // advance, vy 0.88).
    virtual uint32_t getVerticalMetrics(const uint8_t* pCode, PD_VERTICAL_METRICS* pOut);
    // Gives back what the font can make again, exactly as it was, when next
    // needed: the code memo here; a font idle for some pages calls it.
    virtual void releaseRebuildable();

    std::unique_ptr<CPD_OBJ> m_pSourceDict; // the dictionary this font replaced; may stay null
    PD_GLYPH_OUTLINE m_outline;
    PdFontKind m_nKind;
    uint8_t m_bFailed;           // no font program could be loaded
    PD_FONT_DESC m_pdfDesc;      // as declared in the PDF
    PD_FONT_DESC m_useDesc;      // the program that serves the glyph data
    PD_FONT_DESC m_matchDesc;    // the installed TrueType font reported to the host
    uint8_t m_bEmbedded;
    std::unique_ptr<PD_TOUNICODE_MAP> m_pToUnicode; // or null
    uint32_t m_nProgram;
    PD_HOST_PTR<PD_CODE_MEMO> m_pCodeMemo; // made by the first text shown; null before
    std::unique_ptr<PD_CID_VERTICAL> m_pVertical; // a CID font's W2 and DW2; null for other fonts

protected:
    explicit CPD_FONT(PdFontKind nKind);
    // The code at pCode: 2 big-endian bytes when the declared encoding has
    // 2 bytes per code, else 1.
    uint32_t codeOf(const uint8_t* pCode) const;
    // Sets m_pdfDesc.name from BaseFont (the empty string when it is absent
    // or no name) and returns that text, which lives with the dictionary.
    const char* readBaseFont(CPD_DICT* pDict);
    // What the font dictionary and its descriptor (null: none) say of the
    // font for the installed-font match: BaseFont (a name, or the bytes of
    // a string), Flags, ItalicAngle, FontWeight and FontStretch; bCid for a
    // CID font. The integer Flags also become m_pdfDesc.style.
    PD_FONT_EVIDENCE readEvidence(CPD_DICT* pDict, CPD_DICT* pDesc, bool bCid);
    // What the two CID font classes declare alike: BaseFont, 2-byte codes
    // read as they stand (the identity), the Subtype's kind and the vertical
    // metrics. Returns BaseFont as readBaseFont does.
    const char* readCidDeclaration(CPD_DICT* pDict);
};

// What making a font needs from outside the font code.
struct PD_FONT_CONTEXT
{
    // Runs the glyph procedures of Type 3 fonts (borrowed: it outlives the
    // fonts). Null: Type 3 glyphs have no outlines.
    const PD_GLYPH_PROC_RUNNER* pGlyphProcs;
    // Composite fonts being made around this one (their descendants).
    uint32_t nCompositeDepth;
};

// Makes the font for a font dictionary, or null when the dictionary is not a
// Font or its class gave up with the library's integer exception. A class
// that cannot load any program is replaced by the TrueType substitute. The
// no-memory status passes to the caller.
std::unique_ptr<CPD_FONT> createFont(CPD_DICT* pDict, const PD_FONT_CONTEXT& context);

// The process-wide FreeType handle, made on first use and kept until the
// process ends; null when FreeType could not start.
FT_Library pdFreeTypeLibrary();

// Temporary font program files, one counter per extension.
enum PdTempFontKind
{
    PD_TEMP_TTF = 0,
    PD_TEMP_CT2 = 1,
    PD_TEMP_CT0 = 2,
    PD_TEMP_PFB = 3
};
const size_t PD_PATH_BUFFER_SIZE = 260;

// Copies szIn into szOut (nSize > 0 bytes), cut to fit, always ended by a NUL.
void copyCutString(char* szOut, size_t nSize, const char* szIn);

// Fills szOut (PD_PATH_BUFFER_SIZE bytes) with the next temporary file name of
// that kind: the process's temporary directory and "temp<counter>.<ext>",
// counters from 11111111. Empty when no directory is available.
void makeTempFontName(PdTempFontKind nKind, char* szOut);

// Embedded font programs that decode to more than this are refused, and the
// font is served as one without a program: a small stream whose filters
// expand without end cannot fill the disk or the memory.
const uint32_t PD_MAX_FONT_PROGRAM = 64u << 20;

// Writes the decoded data of pStream into a file made for it (never an
// existing file or link; owner-only permissions). Returns true when the file
// was created, so that its maker deletes it exactly once. A program is never
// added to a file that exists: with bAppend set nothing is written and false
// is returned. A program beyond PD_MAX_FONT_PROGRAM is not kept: the file is
// removed, false is returned and *pbTooLarge (when given) is set.
bool writeFontProgram(CPD_STREAM* pStream, const char* szPath, bool bAppend, bool* pbTooLarge = nullptr);

// The decoded data of pStream in *pOut, for a program that cannot be written
// to a temporary file; false (and *pOut empty) when it is larger than
// PD_MAX_FONT_PROGRAM or has no data.
bool readFontProgram(CPD_STREAM* pStream, std::vector<uint8_t>* pOut);
