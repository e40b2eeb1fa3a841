#include "support/pd_corpus.h"

#include <fstream>
#include <sstream>

namespace {

// Manifest columns read by position.
const size_t COLUMN_XREF = 7;
const size_t COLUMN_FONT_KINDS = 10;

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
    while (std::getline(in, strLine)) {
        std::vector<std::string> fields;
        std::stringstream ss(strLine);
        std::string strField;
        while (std::getline(ss, strField, '\t'))
            fields.push_back(strField);
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::string> classicCorpusFiles(const char* szFontKind)
{
    std::vector<std::string> files;
    for (const std::vector<std::string>& fields : corpusManifestRows()) {
        if (fields.size() <= COLUMN_XREF || fields[COLUMN_XREF] != "table")
            continue;
        if (szFontKind[0] &&
            (fields.size() <= COLUMN_FONT_KINDS || fields[COLUMN_FONT_KINDS].find(szFontKind) == std::string::npos))
            continue;
        files.push_back(fields[0]);
    }
    return files;
}
