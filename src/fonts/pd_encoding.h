#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fonts/pd_glyph_tables.h"

class CPD_OBJ;
class CPD_DICT;
class CPD_ARRAY;

// What a font description's encoding is and where it came from (the values are
// fixed: they are reported with the font descriptions).
enum PdEncodingKind : uint32_t
{
    PD_ENCKIND_STANDARD = 0,    // "StandardEncoding"
    PD_ENCKIND_MACROMAN = 2,    // "MacRomanEncoding"
    PD_ENCKIND_WINANSI = 3,     // "WinAnsiEncoding"
    PD_ENCKIND_PDFDOC = 4,      // "PDFDocEncoding": no encoding object
    PD_ENCKIND_MACEXPERT = 5,   // "MacExpertEncoding"
    PD_ENCKIND_SYMBOL = 6,      // a TrueType program's symbol character map
    PD_ENCKIND_DICT = 7,        // an Encoding dictionary
    PD_ENCKIND_ABSENT = 8,      // no Encoding entry
    PD_ENCKIND_OTHER_NAME = 9,  // any other name: no encoding object
    PD_ENCKIND_INVALID = 10,    // neither name nor dictionary: no encoding object
    PD_ENCKIND_UNICODE = 11,    // a program's Unicode character map: identity object
    PD_ENCKIND_SID = 12,        // a program without character maps: string numbers
    PD_ENCKIND_GLYPH_NAMES = 13 // the program's own glyph names
};

// The longest code an encoding reads (a CMap's codes have 1 to 4 bytes).
const uint32_t PD_MAX_CODE_BYTES = 4;

// What a character code of one font means. Encoding objects are immutable
// once made (apart from one rebase right after construction).
class PD_ENCODING
{
public:
    // Unicode value of a code, 0 for none.
    virtual uint16_t unicodeOf(uint32_t dwCode) const = 0;
    // A code with that Unicode value, 0 for none.
    virtual uint32_t codeOf(uint16_t wUnicode) const = 0;
    // Length of one code in a shown string (1 or 2, most significant byte
    // first), or 0 when codes have several lengths (codeLength tells each).
    virtual uint32_t bytesPerCode() const = 0;
    // Glyph name of a code, or null.
    virtual const char* glyphNameOf(uint32_t dwCode) const = 0;
    // The Unicode text of a code where the encoding knows more than
    // unicodeOf can say (several units, or a value from another source): the
    // count of UTF-16 units, and in *ppUnits where they are (they stay there
    // as long as the encoding). 0 when unicodeOf says all there is.
    virtual uint32_t textOf(uint32_t, const uint16_t**) const { return 0; }
    // Length of the code at p with nLeft (at least 1) bytes left; asked only
    // when bytesPerCode is 0.
    virtual uint32_t codeLength(const uint8_t*, uint32_t) const { return bytesPerCode(); }
    // Virtual so that an owner may delete any encoding through this interface.
    virtual ~PD_ENCODING() = default;
};

// The built-in table named szName ("StandardEncoding", "MacRomanEncoding",
// "WinAnsiEncoding", "MacExpertEncoding"), compared byte for byte. False for
// any other name; the Symbol table has no PDF name.
bool builtinEncodingByName(const char* szName, PdBuiltinEncoding* pEncoding);

// One of the built-in 256-code tables.
class PD_ENC_NAMED : public PD_ENCODING
{
public:
    explicit PD_ENC_NAMED(PdBuiltinEncoding nTable);

    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;

    PdBuiltinEncoding table() const { return m_nTable; }

private:
    PdBuiltinEncoding m_nTable;
    const uint16_t* m_pUnicode;
    uint32_t m_dwPairCount;
    const PD_CODE_PAIR* m_pPairs;
};

// 256 codes with a glyph name each (or none); the names point into the glyph list.
// Names give their values by the glyph list, by the rules for names it does
// not hold (glyphNameText), and, where every name of the encoding is a
// letter prefix and the number of its own code (a97 at code 97, G41 at code
// 0x41), by that code. A name of several units has them as its text
// (textOf) and no single value.
class PD_ENC_GLYPHS : public PD_ENCODING
{
public:
    // szNames: one glyph name per code, null allowed. A name not in the glyph
    // list has no name here (its value still comes from it); a name that
    // gives no value, or no name, leaves the code with WinAnsi's value.
    explicit PD_ENC_GLYPHS(const char* const szNames[256]);

    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;
    uint32_t textOf(uint32_t dwCode, const uint16_t** ppUnits) const override;

protected:
    PD_ENC_GLYPHS();
    // Rebuilds the reverse pairs from m_wUnicode.
    void buildReversePairs();
    // Gives code c the value of glyph name szName; false when the name gives none.
    bool assignName(uint32_t c, const char* szName);
    // Gives code c the text of n units (one unit is a value, none clears both).
    void setText(uint32_t c, const uint16_t* pwUnits, uint32_t n);
    void clearTexts();
    // When every name of szNames (one per code, null allowed, .notdef
    // aside) is a numbered name restating its code, the codes that are
    // printable characters other than spaces take themselves as values.
    void applyNumberedNames(const char* const szNames[256]);

    // Gives code c the name szName (null for none): a name of the glyph list
    // by its index there, any other by its address, which must stay valid
    // as long as the encoding or until the names are cleared. glyphNameOf
    // gives a name of the list from the list.
    void setName(uint32_t c, const char* szName);
    void setListedName(uint32_t c, int32_t nListIndex);
    void clearNames();

    uint16_t m_wUnicode[256];
    uint32_t m_dwPairCount;
    PD_CODE_PAIR m_pairs[256];

private:
    // A code's name: 0 for none, NAME_OTHER + i for m_otherNames[i], else
    // the index in the glyph list plus one. Two bytes a code instead of a
    // pointer: a document keeps every font it has read, thousands in a
    // large one.
    enum : uint16_t { NAME_OTHER = 0x8000 };
    struct PD_OTHER_NAME {
        uint8_t bCode;      // the code whose slot this is
        const char* szName;
    };
    uint16_t m_awName[256];
    std::vector<PD_OTHER_NAME> m_otherNames; // a slot a code at most, kept when the code is named again

    // The texts of codes whose names give several units, found through a
    // bit a code: few codes have one.
    struct PD_CODE_TEXT {
        uint8_t bCode;
        uint8_t bLength;
        uint32_t dwStart; // in m_textUnits
    };
    const PD_CODE_TEXT* findText(uint32_t c) const;
    std::vector<uint16_t> m_textUnits;
    std::vector<PD_CODE_TEXT> m_texts;
    uint32_t m_adwHasText[8];
};

// The CFF standard strings: a code is a string number.
class PD_ENC_SID : public PD_ENCODING
{
public:
    PD_ENC_SID();

    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;

private:
    const uint16_t* m_pUnicode;
    uint32_t m_dwPairCount;
    const PD_SID_PAIR* m_pPairs;
    uint32_t m_dwCodeLength;
};

// Two-byte codes that are their own Unicode values.
class PD_ENC_IDENTITY : public PD_ENCODING
{
public:
    uint16_t unicodeOf(uint32_t dwCode) const override;
    uint32_t codeOf(uint16_t wUnicode) const override;
    uint32_t bytesPerCode() const override;
    const char* glyphNameOf(uint32_t dwCode) const override;
};

// A base table with an Encoding dictionary's Differences on top. The
// Differences are copied when the encoding is made: the dictionary and its
// names may leave the cache while the font lives on.
class PD_ENC_DIFFERENCES : public PD_ENC_GLYPHS
{
public:
    // pDict may be null (same as an empty dictionary); it is not kept.
    // Resolving an indirect value of the dictionary may throw what the
    // lookup throws.
    explicit PD_ENC_DIFFERENCES(CPD_DICT* pDict);

    // True when the dictionary holds "BaseEncoding".
    bool hasBaseEncoding() const;
    // Without a "BaseEncoding": the base becomes the font program's encoding,
    // given as one CFF standard string number per code, and the Differences
    // are applied again.
    void rebaseFromCodes(uint32_t dwCount, const uint32_t* pdwSids);
    // Without a "BaseEncoding": the base becomes pSource's Unicode values, and
    // the Differences are applied again.
    void rebaseFromFont(const PD_ENCODING* pSource);

private:
    // One name of the Differences array that lands on a code, in array order.
    struct PD_DIFFERENCE
    {
        uint8_t bCode;
        uint32_t nName; // offset of the name in m_names
    };

    void readDifferences(CPD_DICT* pDict);
    void applyDifferences();

    bool m_bHasBase;
    std::vector<PD_DIFFERENCE> m_differences;
    std::vector<char> m_names; // the names, each followed by a NUL
};

// The encoding a simple font's "Encoding" entry selects (pEntry: the entry's
// value as found in the font dictionary, null when absent). *ppEncoding gets
// the new encoding object or null. An absent entry gives a differences
// encoding over pEmptyDict, the font class's shared empty dictionary.
// Resolving an indirect value may throw what the lookup throws.
PdEncodingKind selectSimpleEncoding(CPD_OBJ* pEntry, CPD_DICT* pEmptyDict, std::unique_ptr<PD_ENCODING>* ppEncoding);
