#pragma once
// The CMap resources read at run time: the predefined CMaps of the standard
// and the CID-to-Unicode maps of the Adobe character collections. They come
// from the folder $VELMOR_CMAP_DIR, else /usr/share/poppler/cMap (the Adobe
// CMap files, one sub-folder per collection). Each is read on first use and
// kept for the rest of the process, shared by every font that names it. The
// store is the one place that holds them, under one lock. The CMap streams
// of a document are read here too, over the predefined CMaps they use.

#include <cstdint>
#include <memory>
#include <string>

class CPD_STREAM;
class PD_CID_CMAP;
class PD_TOUNICODE_MAP;

// The predefined CMap szName, or null when the folder has no usable CMap of
// that name. Identity-H and Identity-V need no folder. A CMap it uses is read
// first (a chain of at most PD_CMAP_MAX_DEPTH).
std::shared_ptr<const PD_CID_CMAP> predefinedCMap(const char* szName);

// The CID-to-Unicode map of the collection Adobe-szOrdering ("Japan1", "GB1",
// "CNS1", "Korea1", "KR"), read from its UCS2 CMap; null for another
// collection or when it cannot be read.
std::shared_ptr<const PD_TOUNICODE_MAP> collectionUnicodeMap(const char* szOrdering);

// The codes of the predefined CMap szName are themselves UTF-16 (the Uni...
// CMaps in UCS2 and UTF16 forms).
bool cmapCodesAreUnicode(const char* szName);

// How deep CMaps may use one another.
const uint32_t PD_CMAP_MAX_DEPTH = 8;

// The code reading of a CMap stream of a document (not kept: it is the
// font's own): its ranges over those of the CMap its UseCMap entry names (a
// predefined name or another stream), else the predefined CMap its
// "usecmap" names. The WMode entry of its dictionary stands over the one in
// its data. Null when it cannot be read, a CMap it uses cannot be found, or
// it gives no usable reading.
std::shared_ptr<const PD_CID_CMAP> embeddedCMap(CPD_STREAM* pStream);

// For tests: forgets what was read and reads from szDir from now on (null:
// the usual folder again), as if the process had just started.
void setCMapFolderForTesting(const char* szDir);
