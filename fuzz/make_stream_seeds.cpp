// Writes the seed corpora of the stream fuzz targets from the streams of real
// files, read with the library's own object access:
//   velmor_fuzz_stream_seeds CORPUS_FOLDER OUT_FOLDER
// makes OUT/filters (each stream's raw bytes behind a header naming its
// filters, filter_input.h), OUT/cmap (decoded CMaps), OUT/fonts (decoded font
// programs behind the byte choosing their reader) and OUT/content (decoded
// page contents and forms, their font, image and form names changed to those
// of the fixed page), plus a few made here for decoders the files may lack.
// Seeds are named by a hash of their bytes, so a stream met twice is one seed.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doc/pd_doc.h"
#include "filter_input.h"
#include "fixed_page.h"
#include "filters/pd_stream.h"
#include "objects/pd_crypto.h"
#include "objects/pd_rc4.h"

namespace {

// Longest seed of each kind: longer data is cut there (a cut stream is still
// a good start), except font programs, which are left out beyond it.
const size_t MAX_STREAM_SEED = 64 * 1024;
const size_t MAX_FONT_SEED = 256 * 1024;
// Raw streams kept per file and filter header: most files have hundreds of
// streams with the same filters.
const uint32_t MAX_PER_HEADER = 3;
const uint32_t MAX_PAGES = 20;

std::string s_strOut;
std::map<std::string, uint32_t> s_counts; // seeds written per target

std::string hashName(const std::string& strBytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : strBytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char sz[17];
    std::snprintf(sz, sizeof sz, "%016llx", static_cast<unsigned long long>(h));
    return sz;
}

void writeSeed(const char* szTarget, const std::string& strBytes)
{
    if (strBytes.empty())
        return;
    std::string strPath = s_strOut + "/" + szTarget + "/" + hashName(strBytes);
    struct stat st;
    if (::stat(strPath.c_str(), &st) == 0)
        return;
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        return;
    std::fwrite(strBytes.data(), 1, strBytes.size(), pFile);
    std::fclose(pFile);
    ++s_counts[szTarget];
}

// Up to nMax bytes of a reader chain (deleted here).
std::string readChain(CPD_READER* pReader, size_t nMax)
{
    std::string strOut;
    if (!pReader)
        return strOut;
    uint8_t ab[65536];
    while (strOut.size() < nMax) {
        uint32_t n = readBytes(pReader, ab, uint32_t(std::min(sizeof ab, nMax - strOut.size())));
        if (!n)
            break;
        strOut.append(reinterpret_cast<const char*>(ab), n);
    }
    closeReader(pReader);
    return strOut;
}

std::string rawBytes(CPD_STREAM* pStream, size_t nMax)
{
    if (!pStream->m_pszPath)
        return std::string();
    std::unique_ptr<CPD_FILE_READER> pFile(new CPD_FILE_READER);
    pFile->open(pStream->m_pszPath.get(), pStream->m_nOffset, pStream->m_nLength);
    return readChain(pFile.release(), nMax);
}

bool nameIs(CPD_DICT* pDict, const char* szKey, const char* szValue)
{
    CPD_NAME* pName = pDict ? tryAs<CPD_NAME>(pDict->getKey(szKey)) : nullptr;
    return pName && pName->length() == std::strlen(szValue) && pName->equalsText(szValue);
}

// ---- content: names of the page's resources in place of the file's ----

bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr; }

// Renames the name operand of every Tf to F1..F5 in turn, of every Do to Im1
// or Fm1 in turn and of every gs to GS1. Strings, comments and inline image
// data are stepped over.
std::string retargetNames(const std::string& s)
{
    struct PD_TOKEN {
        size_t nStart, nEnd;
        bool bName;
    };
    std::vector<PD_TOKEN> recent; // the last two operand tokens
    std::vector<std::pair<std::pair<size_t, size_t>, std::string>> edits;
    uint32_t nFonts = 0, nObjects = 0;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (isWhite(c)) {
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r')
                ++i;
        } else if (c == '(') {
            int nDepth = 0;
            for (; i < s.size(); ++i) {
                if (s[i] == '\\') {
                    ++i;
                } else if (s[i] == '(') {
                    ++nDepth;
                } else if (s[i] == ')' && --nDepth == 0) {
                    ++i;
                    break;
                }
            }
            recent.push_back({0, 0, false});
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            size_t nEnd = s.find('>', i);
            i = nEnd == std::string::npos ? s.size() : nEnd + 1;
            recent.push_back({0, 0, false});
        } else if (c == '/') {
            size_t nStart = ++i;
            while (i < s.size() && !isWhite(s[i]) && !isDelimiter(s[i]))
                ++i;
            recent.push_back({nStart, i, true});
        } else if (isDelimiter(c)) {
            ++i;
            recent.clear();
        } else {
            size_t nStart = i;
            while (i < s.size() && !isWhite(s[i]) && !isDelimiter(s[i]))
                ++i;
            std::string strWord = s.substr(nStart, i - nStart);
            bool bNumber = std::strchr("+-.0123456789", strWord[0]) != nullptr;
            if (bNumber) {
                recent.push_back({nStart, i, false});
            } else {
                size_t n = recent.size();
                if (strWord == "Tf" && n >= 2 && recent[n - 2].bName)
                    edits.push_back({{recent[n - 2].nStart, recent[n - 2].nEnd}, "F" + std::to_string(1 + nFonts++ % 5)});
                else if (strWord == "Do" && n >= 1 && recent[n - 1].bName)
                    edits.push_back({{recent[n - 1].nStart, recent[n - 1].nEnd}, nObjects++ % 2 ? "Fm1" : "Im1"});
                else if (strWord == "gs" && n >= 1 && recent[n - 1].bName)
                    edits.push_back({{recent[n - 1].nStart, recent[n - 1].nEnd}, "GS1"});
                else if (strWord == "ID") {
                    // Inline image data: up to an EI between white bytes.
                    size_t nAt = i + 1;
                    while ((nAt = s.find("EI", nAt)) != std::string::npos &&
                           !(isWhite(s[nAt - 1]) && (nAt + 2 == s.size() || isWhite(s[nAt + 2]))))
                        ++nAt;
                    i = nAt == std::string::npos ? s.size() : nAt + 2;
                }
                recent.clear();
            }
        }
        if (recent.size() > 2)
            recent.erase(recent.begin());
    }
    std::string strOut;
    size_t nFrom = 0;
    for (const auto& edit : edits) {
        strOut.append(s, nFrom, edit.first.first - nFrom);
        strOut += edit.second;
        nFrom = edit.first.second;
    }
    strOut.append(s, nFrom, std::string::npos);
    return strOut;
}

// ---- the streams of one file ----

void fontSeeds(CPD_DICT* pDict, const std::string& strData)
{
    if (strData.size() < 4 || strData.size() > MAX_FONT_SEED)
        return;
    auto seed = [&](int nMode) { writeSeed("fonts", std::string(1, char(nMode)) + strData); };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(strData.data());
    if (nameIs(pDict, "Subtype", "Type1C")) {
        seed(0);
        seed(3);
    } else if (nameIs(pDict, "Subtype", "CIDFontType0C")) {
        seed(0);
        seed(6);
    } else if (nameIs(pDict, "Subtype", "OpenType")) {
        seed(7);
    } else if (strData.compare(0, 2, "%!") == 0 || (p[0] == 0x80 && p[1] == 1)) {
        seed(2);
    } else if ((p[0] == 0 && p[1] == 1 && p[2] == 0 && p[3] == 0) || strData.compare(0, 4, "true") == 0) {
        seed(1);
        seed(4);
        seed(5);
    }
}

void fileSeeds(const std::string& strPath)
{
    PD_DOC doc;
    try {
        if (doc.StartRead(strPath.c_str()) != PD_DOC::READ_OK)
            return;
    } catch (...) {
        return;
    }
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    doc.forEachNode([&ids](const PD_CACHE_NODE* pNode) {
        if (pNode->bType == PD_ENTRY_IN_USE)
            ids.emplace_back(pNode->nNum, pNode->nGen);
    });
    std::sort(ids.begin(), ids.end());
    std::map<std::string, uint32_t> perHeader;
    for (const auto& id : ids) {
        try {
            CPD_OBJ** ppObj = doc.lookup(id.first, id.second);
            CPD_OBJ* pObj = ppObj ? *ppObj : nullptr;
            if (!pObj || pObj->kind() != PD_KIND_STREAM)
                continue;
            CPD_STREAM* pStream = static_cast<CPD_STREAM*>(pObj);
            std::string strHeader;
            if (filterinput::writeFilterHeader(*pStream->m_pFilters, &strHeader) &&
                pStream->m_nLength <= MAX_STREAM_SEED && perHeader[strHeader]++ < MAX_PER_HEADER)
                writeSeed("filters", strHeader + rawBytes(pStream, MAX_STREAM_SEED));

            std::string strData = readChain(openReader(pStream), MAX_FONT_SEED + 1);
            CPD_DICT* pDict = pStream->dict();
            if (strData.find("begincmap") != std::string::npos)
                writeSeed("cmap", strData.substr(0, MAX_STREAM_SEED));
            else if (nameIs(pDict, "Subtype", "Form"))
                writeSeed("content", retargetNames(strData.substr(0, MAX_STREAM_SEED)));
            else if (!nameIs(pDict, "Subtype", "Image") && !nameIs(pDict, "Type", "XRef") &&
                     !nameIs(pDict, "Type", "ObjStm") && !nameIs(pDict, "Type", "Metadata"))
                fontSeeds(pDict, strData);
        } catch (...) {
            // An object that does not load or decode gives no seed.
        }
    }

    // Page contents: a stream or an array of them, read as one.
    try {
        uint32_t nPages = doc.getPageCount();
        for (uint32_t i = 0; i < nPages && i < MAX_PAGES; ++i) {
            CPD_DICT* pPage = tryAs<CPD_DICT>(CPD_PAGE_TREE::getPage(doc.m_pPages->pValue, i));
            CPD_OBJ* pContents = pPage ? pPage->getKey("Contents") : nullptr;
            CPD_OBJ* pValue = pContents ? pContents->resolve() : nullptr;
            if (!pValue)
                continue;
            std::string strContent;
            if (pValue->kind() == PD_KIND_STREAM) {
                strContent = readChain(openReader(static_cast<CPD_STREAM*>(pValue)), MAX_STREAM_SEED);
            } else if (CPD_ARRAY* pArray = tryAs<CPD_ARRAY>(pValue)) {
                for (uint32_t k = 0; k < pArray->count() && strContent.size() < MAX_STREAM_SEED; ++k) {
                    if (CPD_STREAM* pPart = tryAs<CPD_STREAM>(pArray->at(k)))
                        strContent += readChain(openReader(pPart), MAX_STREAM_SEED - strContent.size()) + "\n";
                }
            }
            writeSeed("content", retargetNames(strContent));
        }
    } catch (...) {
    }
}

// ---- seeds made here ----

std::string filterSeed(PD_FILTER_LIST& list, const std::string& strData)
{
    std::string strHeader;
    if (!filterinput::writeFilterHeader(list, &strHeader))
        return std::string();
    return strHeader + strData;
}

void madeSeeds()
{
    {
        PD_FILTER_LIST list;
        list.add(new CPD_HEX_FILTER);
        writeSeed("filters", filterSeed(list, "48 65 6c6C6f2>"));
    }
    {
        PD_FILTER_LIST list;
        list.add(new CPD_A85_FILTER);
        writeSeed("filters", filterSeed(list, "<~87cURD]i,\"Ebo80z~>"));
    }
    {
        PD_FILTER_LIST list;
        list.add(new CPD_RL_FILTER);
        writeSeed("filters", filterSeed(list, std::string("\x04Hello\xfc-\x80", 9)));
    }
    {
        // "-----A---B" with the early change.
        PD_FILTER_LIST list;
        list.add(new CPD_LZW_FILTER);
        writeSeed("filters", filterSeed(list, std::string("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9)));
    }
    {
        // Eight white rows of eight pixels, two-dimensional coding, then the end of block.
        PD_FILTER_LIST list;
        CPD_CCITT_FILTER* pFax = new CPD_CCITT_FILTER;
        pFax->m_params.nK = -1;
        pFax->m_params.nColumns = 8;
        pFax->m_params.nRows = 8;
        list.add(pFax);
        writeSeed("filters", filterSeed(list, std::string("\xff\x00\x10\x01", 4)));
    }
    {
        PD_FILTER_LIST list;
        list.add(new CPD_DCT_FILTER);
        writeSeed("filters", filterSeed(list, std::string("\xff\xd8\xff\xd9", 4)));
    }
    const std::string strText = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n";
    {
        const uint8_t abKey[5] = {1, 2, 3, 4, 5};
        PD_FILTER_LIST list;
        list.add(new CPD_RC4_FILTER(abKey, 5));
        std::string strData = strText;
        PD_RC4(abKey, 5).process(reinterpret_cast<uint8_t*>(&strData[0]), strData.size());
        writeSeed("filters", filterSeed(list, strData));
    }
    {
        // The initial vector, then the text padded to whole blocks.
        const uint8_t abKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
        const uint8_t abIv[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 1, 2, 3, 4, 5, 6, 7, 8};
        PD_FILTER_LIST list;
        list.add(new CPD_AES_FILTER(abKey, 16));
        std::string strPlain = strText;
        size_t nPad = 16 - strPlain.size() % 16;
        strPlain.append(nPad, char(nPad));
        pdAes128CbcEncrypt(abKey, abIv, reinterpret_cast<uint8_t*>(&strPlain[0]), strPlain.size());
        writeSeed("filters", filterSeed(list, std::string(reinterpret_cast<const char*>(abIv), 16) + strPlain));
    }

    writeSeed("cmap", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry "
                      "(Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 "
                      "def 1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar <0003> <0020> "
                      "<0024> <D835DC00> endbfchar 2 beginbfrange <0010> <001F> <0041> <0100> <0102> [<0061> "
                      "<00660069> <>] endbfrange 1 begincidrange <0000> <00FF> 0 endcidrange endcmap CMapName "
                      "currentdict /CMap defineresource pop end end\n");
    writeSeed("content", fixedpage::WARM_UP_CONTENT);
    writeSeed("content", "q 1 0 0 1 10 10 cm BT /F4 10 Tf 3 Tr 2 Tc 1 Tw 90 Tz 12 TL 1 Ts (a) ' 1 2 (b) \" "
                         "T* [<0024> -300 <0025>] TJ ET Q BI /W 2 /H 2 /BPC 1 /CS /G /F /AHx ID 00C0> EI "
                         "/F5 8 Tf BT 0 1 -1 0 300 300 Tm <0024002500260027> Tj ET\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER OUT_FOLDER\n", argv[0]);
        return 2;
    }
    s_strOut = argv[2];
    for (const char* szTarget : {"filters", "cmap", "fonts", "content"}) {
        std::string strDir = s_strOut + "/" + szTarget;
        ::mkdir(strDir.c_str(), 0755);
    }
    madeSeeds();
    std::vector<std::string> files;
    if (DIR* pDir = ::opendir(argv[1])) {
        while (dirent* pEntry = ::readdir(pDir)) {
            std::string strName = pEntry->d_name;
            if (strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".pdf") == 0)
                files.push_back(std::string(argv[1]) + "/" + strName);
        }
        ::closedir(pDir);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& strFile : files)
        fileSeeds(strFile);
    for (const char* szTarget : {"filters", "cmap", "fonts", "content"})
        std::printf("%u %s seeds\n", s_counts[szTarget], szTarget);
    return 0;
}
