#pragma once
// Font programs built in the test: a small TrueType program with hand-made
// simple and composite glyphs, character maps put into a real program, and a
// CID-keyed compact font format program, plus the PDF objects of a composite
// font around them.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fonts/font_fixtures.h"

namespace compfix {

inline void add16(std::string& s, uint32_t v)
{
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}

inline void add32(std::string& s, uint32_t v)
{
    add16(s, v >> 16);
    add16(s, v & 0xFFFF);
}

inline uint16_t f2dot14(double d)
{
    return uint16_t(int16_t(d * 16384.0));
}

struct Point
{
    int x, y;
    bool bOn;
};

// A simple glyph: contours of points, coordinates as 16-bit deltas.
inline std::string simpleGlyph(const std::vector<std::vector<Point>>& contours)
{
    std::vector<Point> all;
    std::string s;
    add16(s, uint32_t(contours.size()));
    int xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
    for (const auto& c : contours)
        for (const Point& p : c) {
            all.push_back(p);
            xMin = std::min(xMin, p.x);
            yMin = std::min(yMin, p.y);
            xMax = std::max(xMax, p.x);
            yMax = std::max(yMax, p.y);
        }
    add16(s, uint16_t(int16_t(xMin)));
    add16(s, uint16_t(int16_t(yMin)));
    add16(s, uint16_t(int16_t(xMax)));
    add16(s, uint16_t(int16_t(yMax)));
    uint32_t nEnd = 0;
    for (const auto& c : contours) {
        nEnd += uint32_t(c.size());
        add16(s, nEnd - 1);
    }
    add16(s, 0); // no instructions
    for (const Point& p : all)
        s += char(p.bOn ? 1 : 0);
    int nPrev = 0;
    for (const Point& p : all) {
        add16(s, uint16_t(int16_t(p.x - nPrev)));
        nPrev = p.x;
    }
    nPrev = 0;
    for (const Point& p : all) {
        add16(s, uint16_t(int16_t(p.y - nPrev)));
        nPrev = p.y;
    }
    return s;
}

// The square glyph most tests place: x 100..600, y 0..700.
inline std::string squareGlyph()
{
    return simpleGlyph({{{100, 0, true}, {600, 0, true}, {600, 700, true}, {100, 700, true}}});
}

struct Component
{
    uint16_t wFlags;  // argument, scale and more-components flags
    uint16_t wGlyph;
    int nArg1, nArg2;
    std::vector<double> scales; // none, one, two or four 2.14 values
};

enum
{
    ARGS_WORDS = 0x0001,
    ARGS_XY = 0x0002,
    HAVE_SCALE = 0x0008,
    MORE = 0x0020,
    HAVE_XY_SCALE = 0x0040,
    HAVE_2X2 = 0x0080
};

// A composite glyph (header box left 0: the readers measure points).
inline std::string compositeGlyph(const std::vector<Component>& components)
{
    std::string s;
    add16(s, 0xFFFF);
    for (int i = 0; i < 4; ++i)
        add16(s, 0);
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        uint16_t wFlags = c.wFlags | ARGS_WORDS;
        if (i + 1 < components.size())
            wFlags |= MORE;
        add16(s, wFlags);
        add16(s, c.wGlyph);
        add16(s, uint16_t(int16_t(c.nArg1)));
        add16(s, uint16_t(int16_t(c.nArg2)));
        for (double d : c.scales)
            add16(s, f2dot14(d));
    }
    return s;
}

struct Table
{
    std::string strTag;
    std::string strData;
};

inline std::string sfnt(const std::vector<Table>& tables)
{
    std::string s;
    add32(s, 0x00010000);
    add16(s, uint32_t(tables.size()));
    add16(s, 0);
    add16(s, 0);
    add16(s, 0);
    uint32_t nOffset = 12 + 16 * uint32_t(tables.size());
    std::string strBody;
    for (const Table& t : tables) {
        s += t.strTag;
        add32(s, 0);
        add32(s, nOffset + uint32_t(strBody.size()));
        add32(s, uint32_t(t.strData.size()));
        strBody += t.strData;
        while (strBody.size() % 4)
            strBody += '\0';
    }
    return s + strBody;
}

// A TrueType program of these glyphs (glyph 0 first), units per em 1000, the
// head box x -100..900 and y -200..800. bLongLoca: 32-bit loca entries.
inline std::string trueTypeProgram(const std::vector<std::string>& glyphs, bool bLongLoca = true)
{
    std::string strHead;
    add32(strHead, 0x00010000); // version
    add32(strHead, 0x00010000); // revision
    add32(strHead, 0);          // checksum adjustment
    add32(strHead, 0x5F0F3CF5); // magic
    add16(strHead, 0);          // flags
    add16(strHead, 1000);       // units per em
    strHead += std::string(16, '\0');
    add16(strHead, uint16_t(int16_t(-100)));
    add16(strHead, uint16_t(int16_t(-200)));
    add16(strHead, 900);
    add16(strHead, 800);
    add16(strHead, 0);          // mac style
    add16(strHead, 8);          // lowest rec ppem
    add16(strHead, 2);          // direction hint
    add16(strHead, bLongLoca ? 1 : 0);
    add16(strHead, 0);

    std::string strHhea;
    add32(strHhea, 0x00010000);
    strHhea += std::string(30, '\0');
    add16(strHhea, uint32_t(glyphs.size()));

    std::string strGlyf, strLoca;
    for (const std::string& g : glyphs) {
        if (bLongLoca)
            add32(strLoca, uint32_t(strGlyf.size()));
        else
            add16(strLoca, uint32_t(strGlyf.size() / 2));
        strGlyf += g;
        if (strGlyf.size() % 2)
            strGlyf += '\0';
    }
    if (bLongLoca)
        add32(strLoca, uint32_t(strGlyf.size()));
    else
        add16(strLoca, uint32_t(strGlyf.size() / 2));
    return sfnt({{"glyf", strGlyf}, {"head", strHead}, {"hhea", strHhea}, {"loca", strLoca}});
}

// ---------------------------------------------------------------------------
// Character maps for a real program.

// A format 4 character map subtable that maps each code to its glyph, one
// segment per code.
inline std::string cmapFormat4(const std::map<uint16_t, uint16_t>& glyphs)
{
    std::string strEnds, strStarts, strDeltas, strOffsets;
    for (const auto& e : glyphs) {
        add16(strEnds, e.first);
        add16(strStarts, e.first);
        add16(strDeltas, uint16_t(e.second - e.first));
        add16(strOffsets, 0);
    }
    // The closing segment.
    add16(strEnds, 0xFFFF);
    add16(strStarts, 0xFFFF);
    add16(strDeltas, 1);
    add16(strOffsets, 0);
    uint32_t nSegments = uint32_t(glyphs.size()) + 1;
    std::string s;
    add16(s, 4);
    add16(s, 16 + 8 * nSegments); // length
    add16(s, 0);                  // language
    add16(s, 2 * nSegments);
    add16(s, 0); // search range, entry selector and range shift: unused
    add16(s, 0);
    add16(s, 0);
    return s + strEnds + std::string(2, '\0') + strStarts + strDeltas + strOffsets;
}

// A format 0 character map subtable: one glyph byte per code.
inline std::string cmapFormat0(const std::map<uint8_t, uint8_t>& glyphs)
{
    std::string s;
    add16(s, 0);
    add16(s, 262);
    add16(s, 0);
    std::string strGlyphs(256, '\0');
    for (const auto& e : glyphs)
        strGlyphs[e.first] = char(e.second);
    return s + strGlyphs;
}

struct CmapSubtable
{
    uint16_t wPlatform;
    uint16_t wEncoding;
    std::string strData;
};

// The font with a cmap table of these subtables in place of its own: the
// new table is appended and the table directory points there (FreeType
// checks no checksums).
inline std::string withCmapTable(std::string font, const std::vector<CmapSubtable>& subtables)
{
    std::string strCmap;
    add16(strCmap, 0);
    add16(strCmap, uint32_t(subtables.size()));
    std::string strData;
    for (const CmapSubtable& t : subtables) {
        add16(strCmap, t.wPlatform);
        add16(strCmap, t.wEncoding);
        add32(strCmap, 4 + 8 * uint32_t(subtables.size()) + uint32_t(strData.size()));
        strData += t.strData;
    }
    strCmap += strData;
    font.resize((font.size() + 3) & ~size_t(3), '\0');
    std::string strRecord;
    add32(strRecord, uint32_t(font.size()));
    add32(strRecord, uint32_t(strCmap.size()));
    uint16_t nTables = uint16_t((uint8_t(font[4]) << 8) | uint8_t(font[5]));
    for (uint16_t i = 0; i < nTables; ++i) {
        size_t nRec = 12 + 16 * size_t(i);
        if (font.compare(nRec, 4, "cmap") == 0)
            font.replace(nRec + 8, 8, strRecord);
    }
    return font + strCmap;
}

// ---------------------------------------------------------------------------
// A CID-keyed compact font format program.

inline std::string cffNumber(int v)
{
    std::string s;
    if (v >= -107 && v <= 107) {
        s += char(v + 139);
    } else if (v >= 108 && v <= 1131) {
        s += char((v - 108) / 256 + 247);
        s += char((v - 108) % 256);
    } else if (v >= -1131 && v <= -108) {
        s += char((-v - 108) / 256 + 251);
        s += char((-v - 108) % 256);
    } else {
        s += char(28);
        add16(s, uint16_t(int16_t(v)));
    }
    return s;
}

// A dictionary operand of fixed size, for offsets.
inline std::string cffOffset(uint32_t v)
{
    std::string s(1, char(29));
    add32(s, v);
    return s;
}

inline std::string cffIndex(const std::vector<std::string>& items)
{
    std::string s;
    add16(s, uint32_t(items.size()));
    if (items.empty())
        return s;
    s += char(4); // offset size
    uint32_t nOffset = 1;
    add32(s, nOffset);
    for (const std::string& item : items) {
        nOffset += uint32_t(item.size());
        add32(s, nOffset);
    }
    for (const std::string& item : items)
        s += item;
    return s;
}

// The rectangle charstring of glyph g: x 100*g .. 100*g+50, y 0..700, advance 600.
inline std::string cffRectangle(int g)
{
    return cffNumber(600) + cffNumber(100 * g) + cffNumber(0) + char(21) + // width dx dy rmoveto
           cffNumber(50) + char(6) + cffNumber(700) + char(7) + cffNumber(-50) + char(6) + char(14);
}

// Glyph g (from 1) has CID cids[g-1]; glyph 0 is the rectangle of g = 0. The
// font box is x 0..1000, y -200..800.
inline std::string cidKeyedCff(const std::vector<uint16_t>& cids)
{
    uint32_t nGlyphs = uint32_t(cids.size()) + 1;
    std::vector<std::string> charStrings;
    for (uint32_t g = 0; g < nGlyphs; ++g)
        charStrings.push_back(cffRectangle(int(g)));

    std::string strHeader = std::string("\x01\x00\x04\x04", 4);
    std::string strName = cffIndex({"TestCID"});
    std::string strStrings = cffIndex({"Adobe", "Identity"});
    std::string strGlobalSubrs = cffIndex({});
    std::string strCharset(1, '\0'); // format 0
    for (uint16_t c : cids)
        add16(strCharset, c);
    std::string strFdSelect(1, char(3)); // format 3, one range
    add16(strFdSelect, 1);
    add16(strFdSelect, 0);
    strFdSelect += '\0';
    add16(strFdSelect, nGlyphs);
    std::string strCharStrings = cffIndex(charStrings);
    std::string strPrivate = cffNumber(0) + char(20) + cffNumber(0) + char(21);

    // The top dictionary's size does not depend on the offsets it holds.
    auto topDict = [&](uint32_t nCharset, uint32_t nFdSelect, uint32_t nCharStrings, uint32_t nFdArray) {
        return cffNumber(391) + cffNumber(392) + cffNumber(0) + "\x0c\x1e" + cffNumber(0) + cffNumber(-200) +
               cffNumber(1000) + cffNumber(800) + char(5) + cffOffset(nCharset) + char(15) +
               cffOffset(nCharStrings) + char(17) + cffOffset(nFdArray) + "\x0c\x24" + cffOffset(nFdSelect) +
               "\x0c\x25";
    };
    auto fontDict = [&](uint32_t nPrivate) {
        return cffOffset(uint32_t(strPrivate.size())) + cffOffset(nPrivate) + char(18);
    };
    uint32_t nTopSize = uint32_t(cffIndex({topDict(0, 0, 0, 0)}).size());
    uint32_t nCharset = uint32_t(strHeader.size() + strName.size()) + nTopSize +
                        uint32_t(strStrings.size() + strGlobalSubrs.size());
    uint32_t nFdSelect = nCharset + uint32_t(strCharset.size());
    uint32_t nCharStringsAt = nFdSelect + uint32_t(strFdSelect.size());
    uint32_t nFdArray = nCharStringsAt + uint32_t(strCharStrings.size());
    uint32_t nFdArraySize = uint32_t(cffIndex({fontDict(0)}).size());
    uint32_t nPrivate = nFdArray + nFdArraySize;
    return strHeader + strName + cffIndex({topDict(nCharset, nFdSelect, nCharStringsAt, nFdArray)}) + strStrings +
           strGlobalSubrs + strCharset + strFdSelect + strCharStrings + cffIndex({fontDict(nPrivate)}) + strPrivate;
}

// ---------------------------------------------------------------------------
// Composite font objects: Type0 font 10, descendant 11, descriptor 12,
// program 13 (when given), ToUnicode 14 (when given).

struct CompositeSpec
{
    std::string strSubtype = "CIDFontType2";
    std::string strBaseFont = "ABCDEF+LiberationSans";
    std::string strType0Name;         // empty: strBaseFont
    std::string strType0Extra = "/Encoding /Identity-H";
    std::string strDescendantExtra;   // W, DW ...
    std::string strFontFileKey = "FontFile2";
    std::string strProgram;           // empty: no program stream
    std::string strToUnicode;         // empty: no ToUnicode
};

inline void addComposite(PD_PDF_WRITER& w, const CompositeSpec& spec)
{
    w.addObject(10, "<< /Type /Font /Subtype /Type0 /BaseFont /" +
                        (spec.strType0Name.empty() ? spec.strBaseFont : spec.strType0Name) + " " + spec.strType0Extra +
                        " /DescendantFonts [11 0 R]" + (spec.strToUnicode.empty() ? "" : " /ToUnicode 14 0 R") +
                        " >>");
    w.addObject(11, "<< /Type /Font /Subtype /" + spec.strSubtype + " /BaseFont /" + spec.strBaseFont +
                        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                        " /FontDescriptor 12 0 R " +
                        spec.strDescendantExtra + " >>");
    w.addObject(12, "<< /Type /FontDescriptor /FontName /" + spec.strBaseFont + " /Flags 32" +
                        (spec.strProgram.empty() ? "" : " /" + spec.strFontFileKey + " 13 0 R") + " >>");
    if (!spec.strProgram.empty())
        w.addStream(13, "", spec.strProgram);
    if (!spec.strToUnicode.empty())
        w.addStream(14, "", spec.strToUnicode);
}

} // namespace compfix
