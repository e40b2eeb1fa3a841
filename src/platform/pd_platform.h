#pragma once
// Thin wrappers over the operating system. Everything else in the project goes
// through these, so the system calls live in one place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file descriptor; PD_INVALID_FILE when a file could not be opened.
typedef int PD_FILE_HANDLE;
const PD_FILE_HANDLE PD_INVALID_FILE = -1;

// Opens an existing regular file for reading, without blocking. Returns
// PD_INVALID_FILE on failure, with errno EISDIR for a directory and EINVAL for
// another kind of file (FIFO, socket, device).
// pnSize, when given, receives the file's size (from the check that the path
// is no directory, so that callers need not ask the system again).
PD_FILE_HANDLE openFileForRead(const char* szPath, long long* pnSize = nullptr);
// Creates a new file for writing, failing when the path exists or is a symbolic
// link; the file is readable and writable by its owner only.
PD_FILE_HANDLE createNewFile(const char* szPath);
void closeFile(PD_FILE_HANDLE hFile);

// Reads up to nCount bytes at the current position, retrying short reads;
// returns the number read (less only at the end of the file) or -1 on error.
long long readFile(PD_FILE_HANDLE hFile, void* pBuffer, size_t nCount);
// The same at an absolute offset, without moving the current position.
long long readFileAt(PD_FILE_HANDLE hFile, void* pBuffer, size_t nCount, uint64_t nOffset);
// Writes all nCount bytes; returns false on error.
bool writeFile(PD_FILE_HANDLE hFile, const void* pBuffer, size_t nCount);

// Origins of seekFile.
enum { PD_SEEK_BEGIN = 0, PD_SEEK_CURRENT = 1, PD_SEEK_END = 2 };
// Moves the current position; returns the new position or -1 on error.
long long seekFile(PD_FILE_HANDLE hFile, long long nOffset, int nOrigin);
// Size of an open file in bytes, or -1 on error.
long long fileSize(PD_FILE_HANDLE hFile);

// Access checks on a path.
bool pathExists(const char* szPath);
bool isDirectory(const char* szPath);
bool isReadableAndWritable(const char* szPath);

// Why a path cannot be opened for reading, asked after an open failed.
enum PdOpenProblem {
    PD_OPEN_FINE = 0,     // it opens now
    PD_OPEN_MISSING,      // nothing of that name
    PD_OPEN_FOLDER,       // a directory
    PD_OPEN_NOT_FILE,     // something else that is no regular file
    PD_OPEN_DENIED,       // no permission (on the file or a folder above it)
    PD_OPEN_OTHER         // refused for another reason
};
// *pnError: the system's error number, 0 when it gave none.
PdOpenProblem openProblemOf(const char* szPath, int* pnError);
// The system's own text for an error number.
std::string systemErrorText(int nError);

// Deletes a file; false when it could not be deleted.
bool removeFile(const char* szPath);
// Removes an empty directory.
bool removeDirectory(const char* szPath);
// Removes the files of a folder (its subfolders stay) and then the folder;
// false when the folder is still there. Only async-signal-safe system calls
// (no memory is allocated), so a signal handler may call it with a path made
// beforehand.
bool removeFolderAndFiles(const char* szFolder);
// The path is a directory itself (not a symbolic link to one) owned by the
// user this process runs as.
bool isOwnFolder(const char* szPath);
// No process of that id exists any more.
bool processIsGone(long nPid);
// SIGINT, SIGTERM, SIGHUP and SIGPIPE whose action is still the default one
// (ending the process) run pfnCleanup first and then end the process as they
// would have; signals a caller handles or ignores are left alone. pfnCleanup
// runs in a signal handler: async-signal-safe calls only. A later call
// replaces the cleanup.
void cleanUpOnTerminatingSignals(void (*pfnCleanup)());

struct PD_DIR_ENTRY
{
    std::string strName;   // the entry's name within its directory
    bool bIsDirectory;
};
// Lists a directory's entries, "." and ".." left out, in no particular order.
// Returns false when the directory cannot be read.
bool listDirectory(const char* szDir, std::vector<PD_DIR_ENTRY>& entries);

// Creates a fresh directory from a template ending in "XXXXXX" (which is replaced
// in place), mode 0700. Returns false on failure.
bool makePrivateDirectory(char* szTemplate);

// Full path of the loaded module (shared library or program) that contains
// pAddress, written NUL-terminated into szOut. Returns false when unknown or
// when the path does not fit.
bool modulePathOf(const void* pAddress, char* szOut, size_t nSize);

// Value of an environment variable, or null.
const char* environmentValue(const char* szName);
// Sets an environment variable (overwriting it); false on failure.
bool setEnvironmentValue(const char* szName, const char* szValue);

// The debugging output channel: standard error.
void debuggerOutput(const char* szText);

// A regular file mapped read-only into memory.
struct PD_FILE_MAPPING
{
    const void* pData = nullptr;
    size_t nSize = 0;
};
// Maps the whole file; false (pOut left empty) when it cannot be opened or
// mapped, or is empty.
bool mapFileReadOnly(const char* szPath, PD_FILE_MAPPING* pOut);
void unmapFile(PD_FILE_MAPPING* pMapping);

// Gives the memory the allocator holds free back to the system where it can
// (after the last document closes, so that a host's memory returns).
void releaseFreeMemory();

// Process id, for names that must differ between processes.
long currentProcessId();
