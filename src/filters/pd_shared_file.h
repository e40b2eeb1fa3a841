#pragma once
// A file opened once for all the stream readers alive at the same time: a
// Type 3 glyph procedure is read while the page's content stream is, and
// opening the document again for every glyph was most of the system calls of
// such pages. The file is closed when its last reader lets it go.

#include <cstdint>

#include "host/moska/moska.h"

class PD_SHARED_FILE {
public:
    // The open file of that path, opened now when no reader holds it.
    // Throws CFMStreamError when it cannot be opened.
    static PD_SHARED_FILE* acquire(const char* pszPath);
    // Gives up one hold; the last closes the file.
    void release();

    // Copies up to n bytes from nPos; fewer only at the end of the file, none
    // when the file cannot be read there.
    uint32_t readAt(uint32_t nPos, void* pBuffer, uint32_t n);

private:
    PD_SHARED_FILE() {}
    ~PD_SHARED_FILE();
    PD_SHARED_FILE(const PD_SHARED_FILE&) = delete;
    PD_SHARED_FILE& operator=(const PD_SHARED_FILE&) = delete;

    CFMStreamExcp m_file;
    char* m_pszPath = nullptr; // host allocator
    uint32_t m_nHolds = 0;
    PD_SHARED_FILE* m_pNext = nullptr;
};
