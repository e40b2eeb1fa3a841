#pragma once
// Font name analysis: style flags from names and descriptor flags, the
// family key a font is matched by, and the installed families that stand in
// for the families producers name.

#include <cstdint>

// Internal style flags.
const uint32_t PD_STYLE_SERIF = 1;
const uint32_t PD_STYLE_ITALIC = 2;
const uint32_t PD_STYLE_BOLD = 4;
const uint32_t PD_STYLE_SCRIPT = 8;
// What a PDF font's evidence says of its typeface beyond those flags; internal
// only, never exported, never part of an installed entry's style.
const uint32_t PD_STYLE_MONO = 16;       // monospaced
const uint32_t PD_STYLE_SANS = 32;       // without serifs (PD_STYLE_SERIF: with them)
const uint32_t PD_STYLE_LIGHT = 64;      // lighter than the regular weight
const uint32_t PD_STYLE_CONDENSED = 128; // narrower than the normal width
// The flags installed fonts are selected by.
const uint32_t PD_STYLE_FACE = PD_STYLE_SCRIPT | PD_STYLE_BOLD | PD_STYLE_ITALIC;

// Size of the working name buffers (127 bytes and the NUL); every function
// below writing to `out` expects a buffer of this size and cuts longer names.
const int PD_NAME_BUFFER_SIZE = 128;

// What a PDF font says of itself: its name and its font descriptor's entries.
struct PD_FONT_EVIDENCE
{
    char szName[PD_NAME_BUFFER_SIZE]; // BaseFont, subset prefix and all; "" for none
    bool bHasFlags;
    int32_t nFlags;
    bool bHasAngle;
    double dItalicAngle;
    bool bHasWeight;
    double dWeight;
    bool bCondensed; // FontStretch narrower than Normal
    bool bCid;       // a CID font: its FixedPitch flag marks full-width glyphs, not a monospaced typeface

    PD_FONT_EVIDENCE();
    // Takes the name, cut to the buffer.
    void setName(const char* szText);
};

// The font descriptor's Flags integer to style flags (ForceBold, Italic, Script, Serif).
uint32_t styleFromDescriptorFlags(int32_t nFlags);
// The OR of the flags of every style word the name contains (installed
// PostScript names are classified by these words).
uint32_t styleFromName(const char* szName);
// Style flags and typeface marks of a PDF font from every cue a reader uses:
// the words of its name (TeX shape codes, URW's abbreviations and weight
// words included), FontWeight, ItalicAngle and Flags. Never StemV.
uint32_t styleFromEvidence(const PD_FONT_EVIDENCE& evidence);
// Whether a monospaced font of that name has slab serifs (Courier and the
// typewriter typefaces) rather than none.
bool isSlabMonospace(const char* szName);
// The name without a subset prefix: everything after the first '+', if any.
void stripSubsetPrefix(const char* szName, char* szOut);
// The substitute of the first standard font name the name contains, or "".
void substituteStandardName(const char* szName, char* szOut);
// The name cut at its first ',' and then at its first '.'.
void cutFamilyKey(const char* szName, char* szOut);
// The first generic family word the name contains, or the name itself.
void genericFamily(const char* szName, char* szOut);
// Internal style flags to the exported dwStyle bits (1 bold, 2 italic, 4 serif).
uint32_t exportStyle(uint32_t dwStyle);

// Installed families standing in for the families producers name: Linux
// systems rarely carry those, and the metric-compatible families serve in
// their place. The first three rows hold the core families of Windows
// systems, serif, sans and mono in this order.
struct PD_STAND_IN
{
    uint32_t dwNature;            // PD_STYLE_SANS, PD_STYLE_MONO, or 0 for serif
    const char* szCoreFamily;     // the Windows family of that nature, or null
    const char* aszKeys[6];       // family keys beginning with one of these (null ends the list) ...
    const char* aszFamilies[3];   // ... are served by the first installed of these families (null ends)
};
extern const PD_STAND_IN g_standIns[];
extern const int PD_STAND_IN_COUNT;
const int PD_CORE_STAND_INS = 3;
// The row of the first key word the key begins with, or null.
const PD_STAND_IN* standInOf(const char* szKey);
