#pragma once
// The corpus of real documents (VELMOR_CORPUS_DIR) as the corpus tests read
// it: the manifest rows and the files they name.

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Full path of a corpus file.
std::string corpusFilePath(const std::string& strFile);

// The fields of every manifest row after the header, split at tabs; empty
// when the corpus is absent.
std::vector<std::vector<std::string>> corpusManifestRows();

// The manifest rows that have every column of the header, as column name to
// field; empty without the corpus or when a name of required is no column.
std::vector<std::map<std::string, std::string>> corpusManifestTable(std::initializer_list<const char*> required);

// The files whose cross-reference data is a classic table and, unless
// szFontKind is empty, whose font kinds column names that kind.
std::vector<std::string> classicCorpusFiles(const char* szFontKind);
