/*
 * Reads the tab-separated manifest of the corpus folder and hands its rows to tests, either by
 * position or keyed by the names in the header line. Each call opens and parses the file anew, so
 * no state is shared between calls. A manifest that cannot be opened gives an empty result and no
 * error.
 */
#include "support/pd_corpus.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Manifest columns read by position.
const size_t COLUMN_XREF = 7;
const size_t COLUMN_FONT_KINDS = 10;

// An empty field between two tabs is kept, but nothing follows a final tab: "a\t\tb" gives three
// fields, "a\tb\t" only two, and an empty line none. Callers therefore check the size before they
// index.
std::vector<std::string> splitTabs(const std::string& strLine)
{
    std::vector<std::string> fields;
    std::stringstream ss(strLine);
    std::string strField;
    while (std::getline(ss, strField, '\t'))
        fields.push_back(strField);
    return fields;
}

} // namespace

std::string corpusFilePath(const std::string& strFile)
{
    return std::string(VELMOR_CORPUS_DIR) + "/" + strFile;
}

std::vector<std::vector<std::string>> corpusManifestRows()
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(corpusFilePath("manifest.tsv"));
    std::string strLine;
    std::getline(in, strLine); // header
    while (std::getline(in, strLine))
        rows.push_back(splitTabs(strLine));
    return rows;
}

std::vector<std::map<std::string, std::string>> corpusManifestTable(std::initializer_list<const char*> required)
{
    std::vector<std::map<std::string, std::string>> table;
    std::ifstream in(corpusFilePath("manifest.tsv"));
    std::string strLine;
    if (!std::getline(in, strLine))
        return table;
    std::vector<std::string> header = splitTabs(strLine);
    for (const char* szName : required)
        if (std::find(header.begin(), header.end(), szName) == header.end())
            return table;
    while (std::getline(in, strLine)) {
        std::vector<std::string> fields = splitTabs(strLine);
        // Keeps fields[i] below in range; fields beyond the header's width are ignored.
        if (fields.size() < header.size())
            continue;
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < header.size(); ++i)
            row[header[i]] = fields[i];
        table.push_back(row);
    }
    return table;
}

std::vector<std::string> classicCorpusFiles(const char* szFontKind)
{
    std::vector<std::string> files;
    for (const std::vector<std::string>& fields : corpusManifestRows()) {
        if (fields.size() <= COLUMN_XREF || fields[COLUMN_XREF] != "table")
            continue;
        // An empty kind skips this test, so rows too short to have the column still pass. The
        // match is by substring: "Type1" also accepts "Type1C".
        if (szFontKind[0] &&
            (fields.size() <= COLUMN_FONT_KINDS || fields[COLUMN_FONT_KINDS].find(szFontKind) == std::string::npos))
            continue;
        files.push_back(fields[0]);
    }
    return files;
}
