#pragma once
// Builds files that keep their cross-reference data in streams and their
// objects in object streams, byte for byte, so that the tests know every
// offset, field width and predictor row. Streams are Flate-compressed with
// stored (uncompressed) deflate blocks unless the test hands in a compressor.
//
//   XREF_BUILDER b;
//   b.objectStream(10, {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "..."}});
//   uint64_t nXref = b.xrefStream(11, {0, 1, 2, 10, 11}, "/Root 1 0 R");
//   std::string strFile = b.finish(nXref);

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xref_fixtures {

// A zlib stream of stored blocks: valid Flate data without a compressor.
inline std::string deflateStored(const std::string& strData)
{
    std::string out("\x78\x01", 2);
    size_t nPos = 0;
    do {
        size_t n = std::min<size_t>(strData.size() - nPos, 65535);
        bool bLast = nPos + n == strData.size();
        out += char(bLast ? 1 : 0);
        out += char(n & 0xFF);
        out += char(n >> 8);
        out += char(~n & 0xFF);
        out += char((~n >> 8) & 0xFF);
        out.append(strData, nPos, n);
        nPos += n;
    } while (nPos < strData.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : strData) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    uint32_t nAdler = b << 16 | a;
    for (int i = 3; i >= 0; --i)
        out += char((nAdler >> (8 * i)) & 0xFF);
    return out;
}

// How the rows of a cross-reference stream are predicted before compression.
enum XREF_PREDICTOR { PRED_NONE, PRED_PNG_UP, PRED_PNG_PAETH, PRED_TIFF };

inline int paethOf(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of nColumns bytes, predicted as the parameters will say.
inline std::string predictRows(const std::string& strRows, size_t nColumns, XREF_PREDICTOR ePred)
{
    if (ePred == PRED_NONE)
        return strRows;
    std::string out;
    std::string prev(nColumns, '\0');
    for (size_t r = 0; r + nColumns <= strRows.size(); r += nColumns) {
        std::string row = strRows.substr(r, nColumns);
        if (ePred == PRED_TIFF) {
            out += row[0];
            for (size_t i = 1; i < nColumns; ++i)
                out += char(uint8_t(row[i]) - uint8_t(row[i - 1]));
        } else if (ePred == PRED_PNG_UP) {
            out += char(2);
            for (size_t i = 0; i < nColumns; ++i)
                out += char(uint8_t(row[i]) - uint8_t(prev[i]));
        } else {
            out += char(4);
            for (size_t i = 0; i < nColumns; ++i) {
                int a = i ? uint8_t(row[i - 1]) : 0, b = uint8_t(prev[i]), c = i ? uint8_t(prev[i - 1]) : 0;
                out += char(uint8_t(row[i]) - paethOf(a, b, c));
            }
        }
        prev = row;
    }
    return out;
}

// How a cross-reference stream is written.
struct XREF_OPTIONS {
    XREF_PREDICTOR ePred = PRED_PNG_UP;
    int anW[3] = {1, 4, 2};
    std::string strIndex; // "/Index [...]" text; empty: from the numbers listed
    size_t nCutRows = 0;  // rows left out of the data (Index still counts them)
};

class XREF_BUILDER {
public:
    struct ENTRY {
        int nType;       // 0 free, 1 at an offset, 2 in an object stream
        uint64_t nField2; // next free, offset, object stream number
        uint64_t nField3; // generation, or index within the object stream
    };
    typedef xref_fixtures::XREF_OPTIONS XREF_OPTIONS;

    std::function<std::string(const std::string&)> compress = deflateStored;
    // Applied to the compressed data of object nNum (an encrypted document).
    std::function<std::string(uint32_t nNum, const std::string&)> encrypt;

    explicit XREF_BUILDER(const std::string& strHeader = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n") : m_out(strHeader)
    {
        m_entries[0] = ENTRY{0, 0, 65535};
    }

    uint64_t offset() const { return m_out.size(); }
    std::string& bytes() { return m_out; }
    const ENTRY& entry(uint32_t nNum) { return m_entries[nNum]; }
    void setEntry(uint32_t nNum, const ENTRY& e) { m_entries[nNum] = e; }

    uint64_t object(uint32_t nNum, const std::string& strText, uint32_t nGen = 0)
    {
        uint64_t nAt = offset();
        m_entries[nNum] = ENTRY{1, nAt, nGen};
        m_out += std::to_string(nNum) + " " + std::to_string(nGen) + " obj\n" + strText + "\nendobj\n";
        return nAt;
    }
    uint64_t stream(uint32_t nNum, const std::string& strEntries, const std::string& strData)
    {
        return object(nNum, "<< " + strEntries + " /Length " + std::to_string(strData.size()) + " >>\nstream\n" +
                                strData + "\nendstream");
    }
    uint64_t flateStream(uint32_t nNum, const std::string& strEntries, const std::string& strData)
    {
        std::string strCompressed = compress(strData);
        if (encrypt)
            strCompressed = encrypt(nNum, strCompressed);
        return stream(nNum, strEntries + " /Filter /FlateDecode", strCompressed);
    }
    void freeEntry(uint32_t nNum, uint32_t nNextGen) { m_entries[nNum] = ENTRY{0, 0, nNextGen}; }

    // Members packed into object stream nNum. nFirstDelta is added to the
    // true First; strExtra goes into the dictionary ("/Extends 7 0 R").
    uint64_t objectStream(uint32_t nNum, const std::vector<std::pair<uint32_t, std::string>>& members,
                          int nFirstDelta = 0, const std::string& strExtra = "")
    {
        std::string strPairs, strBody;
        for (size_t i = 0; i < members.size(); ++i) {
            strPairs += std::to_string(members[i].first) + " " + std::to_string(strBody.size()) + " ";
            strBody += members[i].second + "\n";
            m_entries[members[i].first] = ENTRY{2, nNum, i};
        }
        strPairs += "\n";
        std::string strDict = "/Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                              std::to_string(int64_t(strPairs.size()) + nFirstDelta) + " " + strExtra;
        return flateStream(nNum, strDict, strPairs + strBody);
    }

    // Cross-reference stream object nNum listing the entries of nums as they
    // stand (nNum itself at its own offset when listed); strExtra holds the
    // trailer entries. Returns its offset, the value for startxref or Prev.
    uint64_t xrefStream(uint32_t nNum, std::vector<uint32_t> nums, const std::string& strExtra,
                        const XREF_OPTIONS& opt = XREF_OPTIONS())
    {
        uint64_t nAt = offset();
        m_entries[nNum] = ENTRY{1, nAt, 0};
        std::sort(nums.begin(), nums.end());
        std::string strRows, strIndex;
        for (size_t i = 0; i < nums.size(); ++i) {
            if (i == 0 || nums[i] != nums[i - 1] + 1) {
                size_t j = i;
                while (j + 1 < nums.size() && nums[j + 1] == nums[j] + 1)
                    ++j;
                strIndex += std::to_string(nums[i]) + " " + std::to_string(j - i + 1) + " ";
            }
            const ENTRY& e = m_entries[nums[i]];
            putField(&strRows, uint64_t(e.nType), opt.anW[0]);
            putField(&strRows, e.nField2, opt.anW[1]);
            putField(&strRows, e.nField3, opt.anW[2]);
        }
        size_t nColumns = size_t(opt.anW[0] + opt.anW[1] + opt.anW[2]);
        if (opt.nCutRows)
            strRows.resize(strRows.size() - std::min(strRows.size(), opt.nCutRows * nColumns));
        std::string strDict = "/Type /XRef /W [" + std::to_string(opt.anW[0]) + " " + std::to_string(opt.anW[1]) +
                              " " + std::to_string(opt.anW[2]) + "] " +
                              (opt.strIndex.empty() ? "/Index [" + strIndex + "]" : opt.strIndex) + " " + strExtra;
        if (opt.ePred == PRED_TIFF)
            strDict += " /DecodeParms << /Predictor 2 /Columns " + std::to_string(nColumns) + " >>";
        else if (opt.ePred != PRED_NONE)
            strDict += " /DecodeParms << /Predictor 12 /Columns " + std::to_string(nColumns) + " >>";
        // Cross-reference streams are never encrypted.
        auto fnEncrypt = encrypt;
        encrypt = nullptr;
        flateStream(nNum, strDict, predictRows(strRows, nColumns, opt.ePred));
        encrypt = fnEncrypt;
        return nAt;
    }

    // A classic section listing nums (compressed objects appear as free
    // entries of generation 65535, as hybrid files write them). Returns the
    // offset of "xref".
    uint64_t classicSection(std::vector<uint32_t> nums, const std::string& strTrailer)
    {
        uint64_t nAt = offset();
        std::sort(nums.begin(), nums.end());
        m_out += "xref\n";
        for (size_t i = 0; i < nums.size();) {
            size_t j = i;
            while (j + 1 < nums.size() && nums[j + 1] == nums[j] + 1)
                ++j;
            m_out += std::to_string(nums[i]) + " " + std::to_string(j - i + 1) + "\n";
            for (size_t k = i; k <= j; ++k) {
                const ENTRY& e = m_entries[nums[k]];
                char szLine[32];
                if (e.nType == 1)
                    std::snprintf(szLine, sizeof szLine, "%010llu %05llu n\r\n", (unsigned long long)e.nField2,
                                  (unsigned long long)e.nField3);
                else
                    std::snprintf(szLine, sizeof szLine, "%010llu %05llu f\r\n",
                                  (unsigned long long)(e.nType == 0 ? e.nField2 : 0),
                                  (unsigned long long)(e.nType == 0 ? e.nField3 : 65535));
                m_out += szLine;
            }
            i = j + 1;
        }
        m_out += "trailer\n<< " + strTrailer + " >>\n";
        return nAt;
    }

    void raw(const std::string& strBytes) { m_out += strBytes; }

    std::string finish(uint64_t nStartxref)
    {
        return m_out + "startxref\n" + std::to_string(nStartxref) + "\n%%EOF\n";
    }

private:
    static void putField(std::string* pOut, uint64_t nValue, int nWidth)
    {
        for (int i = nWidth - 1; i >= 0; --i)
            *pOut += char(i >= 8 ? 0 : (nValue >> (8 * i)) & 0xFF);
    }

    std::string m_out;
    std::map<uint32_t, ENTRY> m_entries;
};

// The objects of a one-page text document (catalog 1, pages 2, page 3, font
// 5, content 6), the font a non-embedded TrueType font so that letters come
// out without embedded programs.
inline std::vector<std::pair<uint32_t, std::string>> textObjects()
{
    std::string strWidths;
    for (int c = 32; c <= 126; ++c)
        strWidths += "500 ";
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 5 0 R >> >> >>"},
        {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths [" + strWidths +
                "] /Encoding /WinAnsiEncoding >>"},
    };
}
inline const char* textContent() { return "BT /F1 12 Tf 72 720 Td (Hello world) Tj 0 -14 Td (again) Tj ET\n"; }

// Only a cross-reference stream and an object stream: every dictionary is compressed.
inline std::string streamOnlyDocument(XREF_PREDICTOR ePred = PRED_PNG_UP,
                                      std::function<std::string(const std::string&)> fnCompress = deflateStored)
{
    XREF_BUILDER b;
    b.compress = fnCompress;
    b.flateStream(6, "", textContent());
    b.objectStream(10, textObjects());
    XREF_BUILDER::XREF_OPTIONS opt;
    opt.ePred = ePred;
    uint64_t nXref = b.xrefStream(11, {0, 1, 2, 3, 5, 6, 10, 11}, "/Size 12 /Root 1 0 R", opt);
    return b.finish(nXref);
}

// A classic table for the plain objects, an XRefStm for the compressed ones.
inline std::string hybridDocument()
{
    XREF_BUILDER b("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<std::pair<uint32_t, std::string>> objs = textObjects();
    b.object(1, objs[0].second);
    b.object(2, objs[1].second);
    b.flateStream(6, "", textContent());
    b.objectStream(10, {objs[2], objs[3]});
    uint64_t nStm = b.xrefStream(11, {3, 5, 10}, "/Size 12");
    uint64_t nTable = b.classicSection({0, 1, 2, 3, 4, 5, 6, 10},
                                       "/Size 12 /Root 1 0 R /XRefStm " + std::to_string(nStm));
    return b.finish(nTable);
}

// Newest first: a classic update, a stream section, the original table.
inline std::string mixedChainDocument()
{
    XREF_BUILDER b("%PDF-1.4\n");
    std::vector<std::pair<uint32_t, std::string>> objs = textObjects();
    b.object(1, objs[0].second);
    b.object(2, objs[1].second);
    b.object(3, "<< /Type /Page /Parent 2 0 R >>");
    uint64_t nOldest = b.classicSection({0, 1, 2, 3}, "/Size 4 /Root 1 0 R");
    b.objectStream(10, {objs[2], objs[3]});
    uint64_t nMiddle = b.xrefStream(11, {3, 5, 10, 11}, "/Size 12 /Root 1 0 R /Prev " + std::to_string(nOldest));
    b.flateStream(6, "", textContent());
    uint64_t nNewest = b.classicSection({6}, "/Size 12 /Root 1 0 R /Prev " + std::to_string(nMiddle));
    return b.finish(nNewest);
}

// Object streams that extend one another, one with a First too small.
inline std::string extendsDocument()
{
    XREF_BUILDER b;
    std::vector<std::pair<uint32_t, std::string>> objs = textObjects();
    b.flateStream(6, "", textContent());
    b.objectStream(20, {objs[0], objs[1]});
    b.objectStream(21, {objs[2], objs[3]}, 0, "/Extends 20 0 R");
    b.objectStream(22, {{7, "(seven)"}}, -2, "/Extends 22 0 R");
    b.setEntry(1, XREF_BUILDER::ENTRY{2, 21, 0});
    uint64_t nXref = b.xrefStream(30, {0, 1, 2, 3, 5, 6, 7, 20, 21, 22, 30}, "/Size 31 /Root 1 0 R");
    return b.finish(nXref);
}

// Every fixture under a short name (fuzz seeds).
inline std::vector<std::pair<std::string, std::string>> allFixtures()
{
    return {
        {"xref-stream-up", streamOnlyDocument(PRED_PNG_UP)},
        {"xref-stream-paeth", streamOnlyDocument(PRED_PNG_PAETH)},
        {"xref-stream-tiff", streamOnlyDocument(PRED_TIFF)},
        {"xref-stream-plain", streamOnlyDocument(PRED_NONE)},
        {"xref-hybrid", hybridDocument()},
        {"xref-mixed-chain", mixedChainDocument()},
        {"xref-extends", extendsDocument()},
    };
}

} // namespace xref_fixtures
