#include "api/pd_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/moska/moska.h"
#include "platform/pd_platform.h"

namespace {

enum { MARKER_NOT_EXAMINED, MARKER_EXAMINED, MARKER_PRESENT };

const char* const HOST_MARKER = "TALLUX.!";
const char* const DEFAULT_MARKER = "TALLUX2.!";
const char* const BANNER = "\n********* Session starts: *********\n\n";
const size_t DIR_SIZE = 261;
const size_t PATH_SIZE = DIR_SIZE + 32;

int g_nHostState = MARKER_NOT_EXAMINED;
int g_nLibState = MARKER_NOT_EXAMINED;
bool g_bPathsKnown = false;
bool g_bTestDirectory = false;
char g_szDirectory[DIR_SIZE];
char g_szHostPath[PATH_SIZE];
char g_szLibPath[PATH_SIZE];
char g_szProgramMarker[32];
char g_szLine[512];

void findDirectory()
{
    if (g_bTestDirectory)
        return;
    g_szDirectory[0] = 0;
    char szModule[1024];
    if (!modulePathOf(reinterpret_cast<const void*>(&MskGetTempFilePath), szModule, sizeof szModule))
        return;
    const char* szSlash = std::strrchr(szModule, '/');
    if (!szSlash)
        return;
    size_t nLen = static_cast<size_t>(szSlash - szModule) + 1;
    if (nLen >= DIR_SIZE)
        return;
    std::memcpy(g_szDirectory, szModule, nLen);
    g_szDirectory[nLen] = 0;
}

// An empty path stands for "no marker can exist".
void joinPath(char* szOut, const char* szName)
{
    if (!g_szDirectory[0])
        szOut[0] = 0;
    else
        std::snprintf(szOut, PATH_SIZE, "%s%s", g_szDirectory, szName);
}

void chooseLibraryPath()
{
    if (g_szProgramMarker[0]) {
        joinPath(g_szLibPath, g_szProgramMarker);
        if (g_szLibPath[0] && isReadableAndWritable(g_szLibPath))
            return;
    }
    joinPath(g_szLibPath, DEFAULT_MARKER);
}

// Opens an existing marker for appending; a missing file fails.
FILE* openMarker(const char* szPath)
{
    if (!szPath[0])
        return nullptr;
    FILE* pFile = std::fopen(szPath, "r+");
    if (pFile && std::fseek(pFile, 0, SEEK_END) != 0) {
        std::fclose(pFile);
        return nullptr;
    }
    return pFile;
}

bool writeBanner(const char* szPath)
{
    FILE* pFile = openMarker(szPath);
    if (!pFile)
        return false;
    std::fputs(BANNER, pFile);
    std::fclose(pFile);
    return true;
}

void startSession()
{
    findDirectory();
    joinPath(g_szHostPath, HOST_MARKER);
    chooseLibraryPath();
    g_bPathsKnown = true;
    writeBanner(g_szHostPath);
    if (writeBanner(g_szLibPath))
        debuggerOutput(BANNER);
}

void resetState()
{
    g_nHostState = MARKER_NOT_EXAMINED;
    g_nLibState = MARKER_NOT_EXAMINED;
    g_bPathsKnown = false;
}

} // namespace

void PdTrace(int /*nLevel*/, const char* szFormat, ...)
{
    if (g_nHostState == MARKER_EXAMINED && g_nLibState == MARKER_EXAMINED)
        return;
    if (!szFormat)
        return;

    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(g_szLine, sizeof g_szLine, szFormat, args);
    va_end(args);

    if (!g_bPathsKnown)
        startSession();

    FILE* pHost = openMarker(g_szHostPath);
    FILE* pLib = openMarker(g_szLibPath);
    g_nHostState = pHost ? MARKER_PRESENT : MARKER_EXAMINED;
    g_nLibState = pLib ? MARKER_PRESENT : MARKER_EXAMINED;

    FILE* files[2] = {pHost, pLib};
    for (FILE* pFile : files) {
        if (!pFile)
            continue;
        std::fputs(g_szLine, pFile);
        std::fclose(pFile);
        debuggerOutput(g_szLine);
    }
}

void setTraceName(const char* szMarkerName)
{
    if (!szMarkerName)
        szMarkerName = "";
    std::snprintf(g_szProgramMarker, sizeof g_szProgramMarker, "%s", szMarkerName);
    // Once the session has started, the new name is looked at by the next line.
    if (g_bPathsKnown) {
        char szOld[PATH_SIZE];
        std::memcpy(szOld, g_szLibPath, PATH_SIZE);
        chooseLibraryPath();
        if (std::strcmp(szOld, g_szLibPath) != 0) {
            g_nLibState = MARKER_NOT_EXAMINED;
            if (writeBanner(g_szLibPath))
                debuggerOutput(BANNER);
        }
    }
}

void setTraceDirectoryForTesting(const char* szDir)
{
    resetState();
    g_szProgramMarker[0] = 0;
    if (szDir && std::strlen(szDir) < DIR_SIZE) {
        std::snprintf(g_szDirectory, DIR_SIZE, "%s", szDir);
        g_bTestDirectory = true;
    } else {
        g_szDirectory[0] = 0;
        g_bTestDirectory = false;
    }
}
