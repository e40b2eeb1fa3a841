/*
 * Finds CMap files by name in one folder, parses them into shared read-only objects and caches
 * each result. The public lookups take the store's lock and pass the store to helpers, which
 * expect it held: indexFolder lists the folder once, loadCMap or collectionUnicodeMap reads the
 * file found, and failures are cached as null. A document's own CMap streams go through
 * readEmbedded without the lock, which is taken only when a stream needs a predefined CMap as its
 * parent. In both paths a parent's ranges are inherited before finish is called.
 */
#include "fonts/pd_cmap_store.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "api/pd_trace.h"
#include "filters/pd_content_source.h"
#include "filters/pd_decode_budget.h"
#include "filters/pd_stream.h"
#include "fonts/pd_cid_cmap.h"
#include "fonts/pd_cmap.h"
#include "objects/pd_byte_source.h"
#include "objects/pd_obj.h"
#include "platform/pd_platform.h"

namespace {

const char* const DEFAULT_FOLDER = "/usr/share/poppler/cMap";
// The largest CMap file of the resources is under 1 MB.
const long long MAX_FILE_SIZE = 16LL << 20;

struct PD_CMAP_FILE
{
    std::string strPath;
    std::string strOrdering; // of the sub-folder "Adobe-Ordering", else empty
};

// The lock covers every other field. It is not recursive, so code that already holds it must call
// loadCMap, not predefinedCMap, which would lock again.
struct PD_CMAP_STORE
{
    std::mutex lock;
    bool bIndexed = false;
    bool bTestFolder = false;
    std::string strTestFolder;
    // Every file of the folder by name: only names found there are ever
    // opened, so a name from a document never makes a path of its own.
    std::map<std::string, PD_CMAP_FILE> files;
    std::map<std::string, std::shared_ptr<const PD_CID_CMAP>> cmaps;        // null: unusable
    std::map<std::string, std::shared_ptr<const PD_TOUNICODE_MAP>> unicode; // null: unusable
};

// A function-local static is built on the first call, and the language makes that safe when
// several threads arrive at once.
PD_CMAP_STORE& theStore()
{
    static PD_CMAP_STORE s_store;
    return s_store;
}

// A test folder wins over the environment variable, and a variable that is set but empty counts as
// unset.
std::string folderOf(const PD_CMAP_STORE& store)
{
    if (store.bTestFolder)
        return store.strTestFolder;
    const char* szDir = environmentValue("VELMOR_CMAP_DIR");
    return szDir && szDir[0] ? szDir : DEFAULT_FOLDER;
}

void indexFolder(PD_CMAP_STORE& store)
{
    if (store.bIndexed)
        return;
    // Set before the listing, so a folder that cannot be read is tried and traced once, not on
    // every lookup.
    store.bIndexed = true;
    std::string strFolder = folderOf(store);
    std::vector<PD_DIR_ENTRY> entries;
    if (!listDirectory(strFolder.c_str(), entries)) {
        PdTrace(PD_TRACE_LEVEL, "--- PD_CMAP folder %s cannot be read: CMaps other than Identity-H and Identity-V "
                                "read as the identity, CIDs have no Unicode values of their collection\n",
                strFolder.c_str());
        return;
    }
    // Goes one level deep: plain files of the folder, then files of its sub-folders. emplace keeps
    // the first entry, so a file name met again in another sub-folder is ignored.
    for (const PD_DIR_ENTRY& entry : entries) {
        std::string strPath = strFolder + "/" + entry.strName;
        if (!entry.bIsDirectory) {
            store.files.emplace(entry.strName, PD_CMAP_FILE{strPath, ""});
            continue;
        }
        // "Adobe-Japan1" gives "Japan1"; a sub-folder without the prefix is still indexed, with no
        // ordering.
        std::string strOrdering;
        if (entry.strName.compare(0, 6, "Adobe-") == 0)
            strOrdering = entry.strName.substr(6);
        std::vector<PD_DIR_ENTRY> files;
        if (!listDirectory(strPath.c_str(), files))
            continue;
        for (const PD_DIR_ENTRY& file : files)
            if (!file.bIsDirectory)
                store.files.emplace(file.strName, PD_CMAP_FILE{strPath + "/" + file.strName, strOrdering});
    }
}

// The bytes of a file, or false.
bool readWholeFile(const std::string& strPath, std::vector<uint8_t>& data)
{
    long long nSize = -1;
    PD_FILE_HANDLE hFile = openFileForRead(strPath.c_str(), &nSize);
    if (hFile == PD_INVALID_FILE)
        return false;
    // Empty and oversized files are refused before any memory is taken, and the limit also keeps
    // the size within the 32 bits the callers cast it to. A short read counts as failure.
    bool bOk = nSize > 0 && nSize <= MAX_FILE_SIZE;
    if (bOk) {
        data.resize(static_cast<size_t>(nSize));
        bOk = readFile(hFile, data.data(), data.size()) == nSize;
    }
    closeFile(hFile);
    return bOk;
}

// Returns the cached result or reads the file, calling itself for the CMap that "usecmap" names. A
// name enters the cache only once its result is known, so a loop such as A to B to A is not caught
// there: it runs until nDepth reaches PD_CMAP_MAX_DEPTH, where the null result makes each level
// above fail too. The identity CMaps are built at any depth, without the folder.
std::shared_ptr<const PD_CID_CMAP> loadCMap(PD_CMAP_STORE& store, const std::string& strName, uint32_t nDepth)
{
    auto found = store.cmaps.find(strName);
    if (found != store.cmaps.end())
        return found->second;
    std::shared_ptr<const PD_CID_CMAP> pResult;
    if (strName == "Identity-H" || strName == "Identity-V") {
        pResult = std::make_shared<PD_CID_CMAP>(PD_CID_CMAP::identity(strName == "Identity-V" ? 1 : 0));
    } else if (nDepth < PD_CMAP_MAX_DEPTH) {
        indexFolder(store);
        auto file = store.files.find(strName);
        std::vector<uint8_t> data;
        if (file != store.files.end() && readWholeFile(file->second.strPath, data)) {
            auto pCMap = std::make_shared<PD_CID_CMAP>();
            std::string strUse;
            bool bOk = readCidCMap(new CPD_MEMORY_SOURCE(data.data(), static_cast<uint32_t>(data.size()), true),
                                   pCMap.get(), &strUse);
            // A CMap that names itself is read as if it used none. One whose parent cannot be
            // loaded is dropped whole, not kept with part of its codes.
            if (bOk && !strUse.empty() && strUse != strName) {
                std::shared_ptr<const PD_CID_CMAP> pParent = loadCMap(store, strUse, nDepth + 1);
                if (pParent)
                    pCMap->inherit(*pParent);
                else
                    bOk = false;
            }
            pCMap->m_strOrdering = file->second.strOrdering;
            pCMap->finish();
            if (bOk && pCMap->usable())
                pResult = pCMap;
        }
    }
    // Null is stored as well, so a missing or damaged CMap is not looked for again each time a
    // font names it.
    store.cmaps[strName] = pResult;
    return pResult;
}

// Reads the stream's own ranges first, then picks one parent: a UseCMap name, a UseCMap stream, or
// failing both the name "usecmap" gave. nDepth bounds streams that use one another, including one
// that refers to itself.
std::shared_ptr<const PD_CID_CMAP> readEmbedded(CPD_STREAM* pStream, uint32_t nDepth)
{
    if (!pStream || nDepth >= PD_CMAP_MAX_DEPTH)
        return nullptr;
    auto pCMap = std::make_shared<PD_CID_CMAP>();
    std::string strUse;
    // Each stream of a chain gets its own budget, which has to outlive the source that points to
    // it.
    PD_DECODE_BUDGET budget{PD_MAX_CMAP_DATA};
    if (!readCidCMap(new CPD_CONTENT_SOURCE(pStream, &budget), pCMap.get(), &strUse))
        return nullptr;
    CPD_DICT* pDict = pStream->dict();
    CPD_OBJ* pUse = pDict ? pDict->getKey("UseCMap") : nullptr;
    std::shared_ptr<const PD_CID_CMAP> pParent;
    bool bUses = true;
    if (CPD_NAME* pName = tryAs<CPD_NAME>(pUse))
        pParent = predefinedCMap(pName->text());
    else if (CPD_STREAM* pUsed = tryAs<CPD_STREAM>(pUse))
        pParent = readEmbedded(pUsed, nDepth + 1);
    else if (!strUse.empty())
        pParent = predefinedCMap(strUse.c_str());
    else
        bUses = false;
    // A parent that was asked for but not found fails the whole CMap; having no parent is fine.
    if (bUses && !pParent)
        return nullptr;
    if (pParent)
        pCMap->inherit(*pParent);
    // Comes after the parse and the inheriting so that the dictionary has the last word. Any
    // integer other than 1 means mode 0.
    if (CPD_INT* pWMode = pDict ? tryAs<CPD_INT>(pDict->getKey("WMode")) : nullptr)
        pCMap->setWMode(pWMode->value() == 1 ? 1 : 0);
    pCMap->finish();
    return pCMap->usable() ? pCMap : nullptr;
}

} // namespace

std::shared_ptr<const PD_CID_CMAP> embeddedCMap(CPD_STREAM* pStream)
{
    try {
        return readEmbedded(pStream, 0);
    } catch (int) {
        // Damaged stream data or a reference that cannot be resolved.
        return nullptr;
    }
}

std::shared_ptr<const PD_CID_CMAP> predefinedCMap(const char* szName)
{
    if (!szName || !szName[0])
        return nullptr;
    PD_CMAP_STORE& store = theStore();
    std::lock_guard<std::mutex> guard(store.lock);
    return loadCMap(store, szName, 0);
}

// Only the listed orderings reach the store, so other names from documents add nothing to the
// cache. "Japan1" is looked up as the file "Adobe-Japan1-UCS2".
std::shared_ptr<const PD_TOUNICODE_MAP> collectionUnicodeMap(const char* szOrdering)
{
    static const char* const s_orderings[] = {"Japan1", "GB1", "CNS1", "Korea1", "KR"};
    bool bKnown = false;
    for (const char* sz : s_orderings)
        bKnown = bKnown || (szOrdering && std::strcmp(sz, szOrdering) == 0);
    if (!bKnown)
        return nullptr;
    PD_CMAP_STORE& store = theStore();
    std::lock_guard<std::mutex> guard(store.lock);
    auto found = store.unicode.find(szOrdering);
    if (found != store.unicode.end())
        return found->second;
    std::shared_ptr<const PD_TOUNICODE_MAP> pResult;
    indexFolder(store);
    auto file = store.files.find(std::string("Adobe-") + szOrdering + "-UCS2");
    std::vector<uint8_t> data;
    if (file != store.files.end() && readWholeFile(file->second.strPath, data)) {
        auto pMap = std::make_shared<PD_TOUNICODE_MAP>();
        // The result is not checked: entries read before an error stay in the map, and a partial
        // map is still used as long as it has one entry.
        readCMap(new CPD_MEMORY_SOURCE(data.data(), static_cast<uint32_t>(data.size()), true), pMap.get());
        if (pMap->count() > 0) {
            // Put in order now: the map is read-only from here on.
            pMap->findMapping(0);
            pResult = pMap;
        }
    }
    store.unicode[szOrdering] = pResult;
    return pResult;
}

// Both hyphens are needed: "UniJIS-UCS2-H" matches, while "UniJIS-UTF8-H" does not.
bool cmapCodesAreUnicode(const char* szName)
{
    if (!szName || std::strncmp(szName, "Uni", 3) != 0)
        return false;
    return std::strstr(szName, "-UCS2-") != nullptr || std::strstr(szName, "-UTF16-") != nullptr;
}

// Maps already handed out stay valid, since their holders share ownership; only later lookups see
// the new folder.
void setCMapFolderForTesting(const char* szDir)
{
    PD_CMAP_STORE& store = theStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.bIndexed = false;
    store.files.clear();
    store.cmaps.clear();
    store.unicode.clear();
    store.bTestFolder = szDir != nullptr;
    store.strTestFolder = szDir ? szDir : "";
}
