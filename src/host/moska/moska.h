#pragma once
// The host runtime library: a buffered file stream that throws on failure, the
// directory for temporary files, and the conversion of Unicode values to the
// host's character codes.

#include <cstddef>
#include <cstdint>

#define MSK_EXPORT __attribute__((visibility("default")))

// Thrown by CFMStreamExcp when a file cannot be opened, read or positioned.
class MSK_EXPORT CFMStreamError
{
public:
    enum { OPEN_FAILED = 1, READ_FAILED = 2, SEEK_FAILED = 3, NOT_OPEN = 4 };
    explicit CFMStreamError(uint32_t dwReason) : m_dwReason(dwReason) {}
    uint32_t reason() const { return m_dwReason; }

private:
    uint32_t m_dwReason;
};

// A read-only buffered file stream. Opening a file that cannot be opened throws
// CFMStreamError; Read returns fewer bytes than asked only at the end of the file.
// Positions and sizes are 32-bit: a file longer than 4 GiB is refused at open.
class MSK_EXPORT CFMStreamExcp
{
public:
    enum { MODE_READ_EXISTING = 2 };
    enum { ORIGIN_BEGIN = 0, ORIGIN_CURRENT = 1, ORIGIN_END = 2 };

    CFMStreamExcp();
    CFMStreamExcp(const char* szPath, uint32_t dwMode);
    ~CFMStreamExcp();
    CFMStreamExcp(const CFMStreamExcp&) = delete;
    CFMStreamExcp& operator=(const CFMStreamExcp&) = delete;

    // Opens an existing file for reading (the only mode is 2); a stream already
    // open is closed first. Throws CFMStreamError when the file cannot be opened.
    void Open(const char* szPath, uint32_t dwMode);
    // Copies up to dwCount bytes; returns the number copied, 0 at the end.
    uint32_t Read(void* pBuffer, uint32_t dwCount);
    // Moves the position; origin 0 start, 1 current, 2 end. A position before the
    // start throws; one past the end is allowed and reads nothing. Returns the new position.
    uint32_t Seek(int32_t nOffset, uint32_t dwOrigin);
    uint32_t Tell() const;
    uint32_t GetStreamSize() const;
    // Copies the opened path (NUL-terminated, cut to nSize - 1 bytes); returns its full length.
    int32_t GetStreamName(char* szBuffer, int32_t nSize) const;
    bool IsOpen() const;
    void Close();

private:
    // A fill after a seek reads FIRST_FILL bytes, and each fill that carries
    // on where the last one ended reads twice as many, up to BUFFER_SIZE:
    // most reads after a seek are one small object or stream, and filling
    // the whole buffer for each cost more than their decoding.
    enum { BUFFER_SIZE = 65536, FIRST_FILL = 4096 };

    void requireOpen() const;
    bool fill();

    int m_hFile;
    char* m_szName;
    unsigned char* m_pBuffer;
    uint32_t m_dwSize;        // file size at open
    uint32_t m_dwBufferPos;   // file position of m_pBuffer[0]
    uint32_t m_dwBufferLen;   // valid bytes in m_pBuffer
    uint32_t m_dwFillSize;    // bytes the next fill asks for
    uint32_t m_dwPos;         // logical position
};

extern "C" {

// Fills szBuffer with a NUL-terminated path of a file inside the process's own
// temporary directory; the text up to and including its last '/' is that
// directory. The directory is made on first use with mode 0700 under $TMPDIR
// (else /tmp), named "velmor-<process id>-XXXXXX", and removed with the files
// left in it when the process exits, and when SIGINT, SIGTERM, SIGHUP or
// SIGPIPE ends it (those of the four that the process neither handles nor
// ignores when the directory is made). Making it also removes the directories
// of that form which the same user's ended processes left behind. A process
// forked after its parent made the directory gets one of its own.
// Returns 0 on success, nonzero (and an empty buffer when it has room) otherwise.
MSK_EXPORT uint32_t MskGetTempFilePath(char* szBuffer, uint32_t dwSize);

// Converts a Unicode value to the host's character code. Returns 0 and writes
// *pwCode when the value has a host code, nonzero (code untouched) when not.
//
// The host code table:
//   U+0001..U+001F            -> 0 (control characters: letters the host drops)
//   U+0020..U+007E            -> 0x2000 + value, except 'i' U+0069 -> 0x2A69 and
//                                'j' U+006A -> 0x2A6A (the dotted lower-case letters)
//   every other value of the table below -> 0x3000 + its position in the table
//                                (positions from 0, table sorted by value)
// The table holds Latin-1 U+00A0..U+00FF, Latin Extended-A U+0100..U+017F
// without U+0132 and U+0133, Greek U+0384..U+03CE and U+03D1, U+03D2, U+03D5,
// U+03D6, Cyrillic U+0400..U+045F, U+0490, U+0491, and the other characters of
// the WinAnsi, MacRoman, Standard and Symbol encodings (typographic
// punctuation, spacing accents, currency, letterlike, arrows, mathematical
// operators, card suits and the Symbol private-use pieces).
// Characters of the other scripts (Latin Extended-B, IPA, Hebrew, Arabic, Indic,
// Ethiopic, Kana, CJK, Hangul, presentation forms, ...) outside that table:
//   U+00A0..U+1FFF            -> the value itself
//   U+2000..U+33FF            -> 0xE000 + (value - 0x2000)
//   U+3400..U+D7FF            -> the value itself, except U+7F7F -> 0xF400
//                                (0x7F7F marks a letter without host code)
//   U+F900..U+FFFD            -> the value itself, except U+FEFF
// No two characters share a code.
// The ligatures U+FB00..U+FB04, U+0132, U+0133, U+F6BF and U+F6C0 have no host
// code, so that they are split by the caller into pieces with the codes above;
// U+0000, the C1 controls U+007F..U+009F, surrogates, private-use values outside
// the table, U+FEFF, U+FFFE and U+FFFF have none either.
MSK_EXPORT uint32_t MskUnicodeToHostCode(uint16_t wUnicode, uint16_t* pwCode);

// Number of entries of the table of the first scripts above (for tests and tools).
MSK_EXPORT uint32_t MskHostCodeTableSize(void);
}
