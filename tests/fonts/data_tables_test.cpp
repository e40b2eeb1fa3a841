// Checks the compiled tables against the verified data files they were
// generated from, and that the generator reproduces the committed output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/pd_encoding.h"
#include "fonts/pd_glyph_list.h"
#include "support/pd_temp_dir.h"

namespace {

// The data folder sits beside the source tree, not inside it, so a checkout may lack it; that is
// why each test starts with a skip check.
const std::string kDataDir = std::string(VELMOR_SOURCE_DIR) + "/../shared/data";

bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Binary mode keeps the bytes as they are on disk, which the generator test's exact comparison
// needs. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every line becomes a row, with no header skipped, and empty columns are kept: a line "a", tab,
// tab, "b" gives "a", "" and "b". A missing file gives no rows.
std::vector<std::vector<std::string>> readTsv(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line))
    {
        std::vector<std::string> cols;
        std::string::size_type start = 0, tab;
        while ((tab = line.find('\t', start)) != std::string::npos)
        {
            cols.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        cols.push_back(line.substr(start));
        rows.push_back(cols);
    }
    return rows;
}

// A macro because GTEST_SKIP returns from the function it stands in; in a helper it would leave
// only the helper and the test would run on. One file stands for the whole folder.
#define SKIP_WITHOUT_DATA()                                                                                  \
    if (!fileExists(kDataDir + "/glyphlist.tsv"))                                                            \
    GTEST_SKIP() << "no data folder at " << kDataDir

TEST(DataTables, GlyphListMatchesTheData)
{
    SKIP_WITHOUT_DATA();
    auto rows = readTsv(kDataDir + "/glyphlist.tsv");
    // Equal counts catch table entries the data lacks, which looking up each row could not show.
    ASSERT_EQ(rows.size(), PD_GLYPH_LIST_COUNT);
    for (const auto& row : rows)
    {
        ASSERT_EQ(row.size(), 2u);
        int32_t nIndex = lookupGlyphName(row[0].c_str());
        ASSERT_GE(nIndex, 0) << row[0];
        EXPECT_EQ(PD_GLYPH_LIST[nIndex].dwUnicode, std::stoul(row[1], nullptr, 16)) << row[0];
    }
}

TEST(DataTables, EncodingsMatchTheData)
{
    SKIP_WITHOUT_DATA();
    // The order must follow the values of PdBuiltinEncoding, since t picks the file, the enum
    // value and the table alike.
    const char* files[PD_BUILTIN_COUNT] = {"standard", "macroman", "winansi", "macexpert", "symbol", "zapfdingbats"};
    for (uint32_t t = 0; t < PD_BUILTIN_COUNT; ++t)
    {
        // Codes without a row stay zero and unnamed, so the loop over all 256 codes also checks
        // that the tables leave them unmapped.
        uint16_t expected[256] = {};
        std::string names[256];
        // The ZapfDingbats table is the repository's own, made from the font's AFM.
        std::string strDir = t == PD_BUILTIN_ZAPFDINGBATS ? std::string(VELMOR_SOURCE_DIR) + "/scripts/data" : kDataDir;
        for (const auto& row : readTsv(strDir + "/encoding-" + files[t] + ".tsv"))
        {
            ASSERT_EQ(row.size(), 3u);
            unsigned long c = std::stoul(row[0]);
            ASSERT_LT(c, 256u);
            expected[c] = static_cast<uint16_t>(std::stoul(row[2], nullptr, 16));
            names[c] = row[1] == "-" ? "" : row[1];
        }
        PD_ENC_NAMED enc(static_cast<PdBuiltinEncoding>(t));
        const PD_BUILTIN_ENCODING& table = PD_BUILTIN_ENCODINGS[t];
        for (uint32_t c = 0; c < 256; ++c)
        {
            EXPECT_EQ(enc.unicodeOf(c), expected[c]) << files[t] << " " << c;
            // A code without a glyph becomes an empty string here, to match the "-" names blanked
            // above.
            std::string actual = table.pGlyphIndex[c] == PD_NO_GLYPH ? "" : PD_GLYPH_LIST[table.pGlyphIndex[c]].szName;
            EXPECT_EQ(actual, names[c]) << files[t] << " " << c;
        }
    }
}

TEST(DataTables, SidStringsMatchTheData)
{
    SKIP_WITHOUT_DATA();
    auto rows = readTsv(kDataDir + "/cff-standard-strings.tsv");
    ASSERT_EQ(rows.size(), PD_SID_COUNT);
    // The row's position is the SID, so the order of the file matters; its first column is not
    // compared.
    for (uint32_t i = 0; i < PD_SID_COUNT; ++i)
    {
        EXPECT_EQ(rows[i][1], PD_SID_NAMES[i]);
        EXPECT_EQ(PD_SID_UNICODE[i], std::stoul(rows[i][2], nullptr, 16)) << rows[i][1];
    }
}

TEST(DataTables, GeneratorReproducesTheCommittedOutput)
{
    SKIP_WITHOUT_DATA();
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    PD_TEMP_DIR dir("velmor-gen");
    ASSERT_TRUE(dir.ok());
    std::string command = "python3 '" + std::string(VELMOR_SOURCE_DIR) + "/scripts/gen_font_tables.py' '" +
                          kDataDir + "' -o '" + dir.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"pd_glyph_tables.h", "pd_glyph_tables.cpp"})
    {
        std::string generated = dir.read(name);
        std::string committed = readFile(std::string(VELMOR_SOURCE_DIR) + "/src/fonts/" + name);
        // Two unreadable files would both read as empty and compare equal, so emptiness is ruled
        // out first.
        EXPECT_FALSE(generated.empty()) << name;
        // Comparing inside EXPECT_TRUE makes a failure print the file name instead of both whole
        // files.
        EXPECT_TRUE(generated == committed) << name << " differs from a fresh run of the generator";
    }
}

} // namespace
