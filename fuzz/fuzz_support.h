#pragma once
// What the fuzz targets share: temporary files for the inputs the library
// reads from a path (made once per process, removed at exit), a read of every
// byte the library hands out, and a guard that lets through only the failures
// the library throws on purpose.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/pd_error.h"
#include "host/moska/moska.h"

namespace fuzzsupport {

inline std::vector<std::string>& tempFiles()
{
    static std::vector<std::string> files;
    return files;
}

inline void removeTempFiles()
{
    for (const std::string& strPath : tempFiles())
        ::unlink(strPath.c_str());
}

// A new empty file in TMPDIR (else /tmp) ending in szSuffix, removed when the
// process exits. Exits when none can be made: nothing could be fuzzed.
inline std::string makeTempFile(const char* szSuffix)
{
    const char* szDir = std::getenv("TMPDIR");
    std::string strTemplate = std::string(szDir && *szDir ? szDir : "/tmp") + "/velmor-fuzz-XXXXXX" + szSuffix;
    int fd = ::mkstemps(&strTemplate[0], int(std::string(szSuffix).size()));
    if (fd < 0) {
        std::perror("mkstemps");
        std::exit(1);
    }
    ::close(fd);
    if (tempFiles().empty())
        std::atexit(removeTempFiles);
    tempFiles().push_back(strTemplate);
    return strTemplate;
}

// Replaces the file's contents with the nSize bytes at pData.
inline bool writeFile(const std::string& strPath, const void* pData, size_t nSize)
{
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        return false;
    bool bOk = nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize;
    return std::fclose(pFile) == 0 && bOk;
}

// Reads every byte the library handed out, so that ASan sees a short array.
inline uint32_t touch(const void* pData, size_t nSize)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    uint32_t dwSum = 0;
    for (size_t i = 0; i < nSize; ++i)
        dwSum += p[i];
    return dwSum;
}

// Runs fn and reports whether it returned. The library fails by throwing
// plain values (malformed input, damaged cross-references, a status) and the
// file stream's error; the exported functions catch those. Anything else
// escapes to libFuzzer as a finding.
template <class F>
bool guarded(F fn)
{
    try {
        fn();
        return true;
    } catch (int) {
    } catch (uint32_t) {
    } catch (_PD_ERROR_TAG) {
    } catch (const CFMStreamError&) {
    }
    return false;
}

// Stops the run with a message: the library broke a promise it makes.
[[noreturn]] inline void fail(const char* szWhat)
{
    std::fprintf(stderr, "velmor fuzz: %s\n", szWhat);
    std::abort();
}

} // namespace fuzzsupport
