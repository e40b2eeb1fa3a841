#pragma once
// Installed fonts made by the tests: font files edited in memory (tables
// replaced, names rewritten), and a fonts folder that stands as the
// process's installed-font table while the object lives.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fontmatch/pd_installed_fonts.h"
#include "platform/pd_platform.h"
#include "support/pd_env_scope.h"

namespace fontfile {

typedef std::vector<uint8_t> Bytes;

inline Bytes readBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t be32(const Bytes& b, size_t n)
{
    return (uint32_t(b[n]) << 24) | (uint32_t(b[n + 1]) << 16) | (uint32_t(b[n + 2]) << 8) | b[n + 3];
}

inline void put16(Bytes& b, size_t n, uint32_t v)
{
    b[n] = uint8_t(v >> 8);
    b[n + 1] = uint8_t(v);
}

inline void put32(Bytes& b, size_t n, uint32_t v)
{
    put16(b, n, v >> 16);
    put16(b, n + 2, v & 0xFFFF);
}

// Offset of the table record with this tag in the table directory.
inline size_t recordOf(const Bytes& font, const char* szTag)
{
    size_t nTables = (size_t(font[4]) << 8) | font[5];
    for (size_t i = 0; i < nTables; ++i) {
        size_t n = 12 + 16 * i;
        if (std::memcmp(&font[n], szTag, 4) == 0)
            return n;
    }
    ADD_FAILURE() << "no table " << szTag;
    return 0;
}

inline size_t tableOffset(const Bytes& font, const char* szTag)
{
    return be32(font, recordOf(font, szTag) + 8);
}

// Appends a new body for a table and points its record there.
inline void replaceTable(Bytes& font, const char* szTag, const Bytes& body)
{
    while (font.size() % 4)
        font.push_back(0);
    size_t nRecord = recordOf(font, szTag);
    put32(font, nRecord + 8, static_cast<uint32_t>(font.size()));
    put32(font, nRecord + 12, static_cast<uint32_t>(body.size()));
    font.insert(font.end(), body.begin(), body.end());
}

struct NameRecord
{
    uint16_t wPlatform, wEncoding, wLanguage, wNameId;
    std::string strText;
};

inline Bytes nameTable(const std::vector<NameRecord>& records)
{
    Bytes strings;
    Bytes table(6 + 12 * records.size());
    put16(table, 2, static_cast<uint32_t>(records.size()));
    put16(table, 4, static_cast<uint32_t>(table.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const NameRecord& r = records[i];
        size_t n = 6 + 12 * i;
        put16(table, n, r.wPlatform);
        put16(table, n + 2, r.wEncoding);
        put16(table, n + 4, r.wLanguage);
        put16(table, n + 6, r.wNameId);
        size_t nStart = strings.size();
        for (char c : r.strText) {
            if (r.wPlatform == 3)
                strings.push_back(0);
            strings.push_back(static_cast<uint8_t>(c));
        }
        put16(table, n + 8, static_cast<uint32_t>(strings.size() - nStart));
        put16(table, n + 10, static_cast<uint32_t>(nStart));
    }
    table.insert(table.end(), strings.begin(), strings.end());
    return table;
}

// A copy of a font file whose family, subfamily, full and PostScript names
// are the given ones (platform 3 only).
inline Bytes renamedFont(const std::string& strPath, const std::string& strFamily, const std::string& strSubfamily,
                         const std::string& strPsName)
{
    Bytes font = readBytes(strPath);
    std::string strFull = strFamily + (strSubfamily == "Regular" ? "" : " " + strSubfamily);
    replaceTable(font, "name",
                 nameTable({{3, 1, 0x409, 1, strFamily},
                            {3, 1, 0x409, 2, strSubfamily},
                            {3, 1, 0x409, 4, strFull},
                            {3, 1, 0x409, 6, strPsName}}));
    return font;
}

// A fonts folder that is the process's installed-font table while the object
// lives: the table and the folder setting in place before come back after.
class PD_INSTALLED_FOLDER
{
public:
    explicit PD_INSTALLED_FOLDER(const std::filesystem::path& dir)
        : m_saved(g_sysFonts), m_fontsDir("VELMOR_FONTS_DIR", dir.string().c_str())
    {
        std::memcpy(m_szSavedDir, g_szFontsDir, sizeof(m_szSavedDir));
        g_sysFonts = PD_SYSFONT_TABLE{};
        m_bBuilt = initSysFonts();
    }
    ~PD_INSTALLED_FOLDER()
    {
        freeSysFonts();
        g_sysFonts = m_saved;
        std::memcpy(g_szFontsDir, m_szSavedDir, sizeof(m_szSavedDir));
    }
    PD_INSTALLED_FOLDER(const PD_INSTALLED_FOLDER&) = delete;
    PD_INSTALLED_FOLDER& operator=(const PD_INSTALLED_FOLDER&) = delete;

    bool built() const { return m_bBuilt; }
    // The entry of a PostScript name, or -1.
    int entryOf(const char* szPsName) const
    {
        for (int i = 0; i < g_sysFonts.nCount; ++i)
            if (std::strcmp(g_sysFonts.psName[i], szPsName) == 0)
                return i;
        return -1;
    }

private:
    PD_SYSFONT_TABLE m_saved;
    char m_szSavedDir[PD_FONTS_DIR_SIZE];
    PD_ENV_SCOPE m_fontsDir; // set before the table is built, put back after it is freed
    bool m_bBuilt = false;
};

} // namespace fontfile
