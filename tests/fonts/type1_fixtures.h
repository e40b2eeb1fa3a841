#pragma once
// Fixtures of the Type 1 font tests: the installed URW Type 1 fonts with their
// AFM files and compact-font-format versions, and small compact-font-format
// programs built byte by byte.

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/font_fixtures.h"

namespace t1fix {

inline const char* urwType1Dir()
{
    return "/usr/share/fonts/type1/urw-base35/";
}

inline const char* urwOpenTypeDir()
{
    return "/usr/share/fonts/opentype/urw-base35/";
}

inline bool haveUrw()
{
    return fontfix::fileExists(std::string(urwType1Dir()) + "NimbusSans-Regular.t1") &&
           fontfix::fileExists(std::string(urwType1Dir()) + "NimbusSans-Regular.afm") &&
           fontfix::fileExists(std::string(urwOpenTypeDir()) + "NimbusSans-Regular.otf");
}

inline uint32_t be32(const std::string& s, size_t i)
{
    return fontfix::be32(s, i);
}

// The "CFF " table of an OpenType file, or "" when it has none.
inline std::string cffTable(const std::string& otf)
{
    if (otf.size() < 12)
        return "";
    uint32_t nTables = (uint8_t(otf[4]) << 8) | uint8_t(otf[5]);
    for (uint32_t i = 0; i < nTables; ++i) {
        size_t nRec = 12 + 16 * size_t(i);
        if (nRec + 16 <= otf.size() && otf.compare(nRec, 4, "CFF ") == 0)
            return otf.substr(be32(otf, nRec + 8), be32(otf, nRec + 12));
    }
    return "";
}

// ---------------------------------------------------------------------------
// Compact-font-format programs

typedef std::vector<uint8_t> Bytes;

inline void add16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A DICT or charstring integer in the short forms of the format.
inline void addNumber(Bytes& b, int32_t v)
{
    if (v >= -107 && v <= 107) {
        b.push_back(uint8_t(v + 139));
    } else if (v >= 108 && v <= 1131) {
        b.push_back(uint8_t((v - 108) / 256 + 247));
        b.push_back(uint8_t((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
        b.push_back(uint8_t((-v - 108) / 256 + 251));
        b.push_back(uint8_t((-v - 108) % 256));
    } else {
        b.push_back(28);
        add16(b, uint32_t(v) & 0xFFFF);
    }
}

// A DICT offset in the fixed five-byte form, so layouts can be computed first.
inline void addOffset(Bytes& b, uint32_t v)
{
    b.push_back(29);
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

inline Bytes makeIndex(const std::vector<Bytes>& items)
{
    Bytes b;
    add16(b, uint32_t(items.size()));
    if (items.empty())
        return b;
    b.push_back(4); // offsets of four bytes
    uint32_t nOffset = 1;
    auto put32 = [&b](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
    };
    put32(nOffset);
    for (const Bytes& item : items) {
        nOffset += uint32_t(item.size());
        put32(nOffset);
    }
    for (const Bytes& item : items)
        b.insert(b.end(), item.begin(), item.end());
    return b;
}

inline Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A filled rectangle glyph of the given width and height.
inline Bytes boxGlyph(int32_t nWidth, int32_t nHeight)
{
    Bytes b;
    addNumber(b, 50);
    addNumber(b, 0);
    b.push_back(21); // rmoveto
    addNumber(b, nWidth);
    addNumber(b, 0);
    b.push_back(5); // rlineto
    addNumber(b, 0);
    addNumber(b, nHeight);
    b.push_back(5);
    addNumber(b, -nWidth);
    addNumber(b, 0);
    b.push_back(5);
    b.push_back(14); // endchar
    return b;
}

struct CffSpec
{
    std::vector<std::string> strings; // custom strings, numbers from 391 on
    // The charset after glyph 0 in format 0: one string number (or CID) per glyph.
    std::vector<uint16_t> sids;
    // Raw charset and encoding tables; a charset given here replaces `sids`.
    Bytes charset;
    Bytes encoding;      // empty: the standard encoding (offset 0)
    bool bCidKeyed = false;
};

// A one-font program: glyph 0 is .notdef, glyph g (from 1) a box of height
// 100 * g, so a test can tell the glyphs apart by their boxes.
inline std::string buildCff(const CffSpec& spec)
{
    uint32_t nGlyphs = uint32_t(spec.sids.size()) + 1;
    std::vector<Bytes> glyphs;
    glyphs.push_back(Bytes{14});
    for (uint32_t g = 1; g < nGlyphs; ++g)
        glyphs.push_back(boxGlyph(400, int32_t(100 * g)));
    Bytes charStrings = makeIndex(glyphs);

    Bytes charset = spec.charset;
    if (charset.empty()) {
        charset.push_back(0);
        for (uint16_t s : spec.sids)
            add16(charset, s);
    }
    Bytes privateDict; // empty
    std::vector<Bytes> strings;
    for (const std::string& s : spec.strings)
        strings.push_back(bytesOf(s));
    if (spec.bCidKeyed) {
        strings.push_back(bytesOf("Adobe"));
        strings.push_back(bytesOf("Identity"));
    }
    uint32_t nRegistry = 391 + uint32_t(spec.strings.size());

    Bytes header{1, 0, 4, 4};
    Bytes names = makeIndex({bytesOf("TestFont")});
    Bytes stringIndex = makeIndex(strings);
    Bytes globalSubrs = makeIndex({});

    // The Top DICT has the same size whatever its offsets, so lay it out twice.
    uint32_t anOffsets[6] = {0, 0, 0, 0, 0, 0};
    Bytes top;
    Bytes fdArray, fdSelect, privateOfFd;
    for (int nPass = 0; nPass < 2; ++nPass) {
        top.clear();
        if (spec.bCidKeyed) {
            addNumber(top, int32_t(nRegistry));
            addNumber(top, int32_t(nRegistry + 1));
            addNumber(top, 0);
            top.push_back(12);
            top.push_back(30); // ROS
        }
        addOffset(top, anOffsets[0]);
        top.push_back(15); // charset
        if (!spec.encoding.empty()) {
            addOffset(top, anOffsets[1]);
            top.push_back(16);
        }
        addOffset(top, anOffsets[2]);
        top.push_back(17); // CharStrings
        if (spec.bCidKeyed) {
            addOffset(top, anOffsets[3]);
            top.push_back(12);
            top.push_back(36); // FDArray
            addOffset(top, anOffsets[4]);
            top.push_back(12);
            top.push_back(37); // FDSelect
        } else {
            addNumber(top, 0);
            addOffset(top, anOffsets[5]);
            top.push_back(18); // Private: size and offset
        }
        Bytes topIndex = makeIndex({top});
        uint32_t nPos = uint32_t(header.size() + names.size() + topIndex.size() + stringIndex.size() +
                                 globalSubrs.size());
        anOffsets[0] = nPos;
        nPos += uint32_t(charset.size());
        anOffsets[1] = nPos;
        nPos += uint32_t(spec.encoding.size());
        anOffsets[2] = nPos;
        nPos += uint32_t(charStrings.size());
        anOffsets[5] = nPos;
        if (spec.bCidKeyed) {
            Bytes fontDict;
            addNumber(fontDict, 0);
            addOffset(fontDict, 0);
            fontDict.push_back(18);
            fdArray = makeIndex({fontDict});
            anOffsets[3] = nPos;
            nPos += uint32_t(fdArray.size());
            fdSelect.assign(1, 0); // format 0: every glyph in font dictionary 0
            fdSelect.insert(fdSelect.end(), nGlyphs, 0);
            anOffsets[4] = nPos;
        }
    }
    Bytes out = header;
    Bytes topIndex = makeIndex({top});
    for (const Bytes* p : std::vector<const Bytes*>{&names, &topIndex, &stringIndex, &globalSubrs, &charset, &spec.encoding, &charStrings})
        out.insert(out.end(), p->begin(), p->end());
    if (spec.bCidKeyed) {
        out.insert(out.end(), fdArray.begin(), fdArray.end());
        out.insert(out.end(), fdSelect.begin(), fdSelect.end());
    }
    out.insert(out.end(), privateDict.begin(), privateDict.end());
    return std::string(out.begin(), out.end());
}

} // namespace t1fix
