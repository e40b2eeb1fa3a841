/* VELMOR: reads PDF files for a document-recognition host. The letters of a page
 * with their boxes in 300-dpi pixels, the fonts a document uses matched to the
 * installed TrueType families, and the installed font file matching a font.
 *
 * Call PdInit once before anything else and PdQuit once at the end. Calls
 * from several threads are safe: they take turns. The letter array of
 * PdGetLetters stays valid until the next PdGetLetters on that handle, from
 * any thread. */
#ifndef VELMOR_VELMOR_H
#define VELMOR_VELMOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of every function. */
typedef uint32_t PdStatus;
enum {
    PD_STATUS_OK = 0,
    PD_STATUS_NO_FONTS = 514,     /* PdInit: no usable installed TrueType font */
    PD_STATUS_BAD_HANDLE = 518,   /* null or closed handle, document not created, failure while closing */
    PD_STATUS_FAILED = 524        /* not a PDF, unreadable, or the work on it failed */
};

/* A document handle: 32 bits, 0 is the null handle. */
typedef uint32_t PdHandle;

/* Longest path PdGetMatchedFontFile writes, with its NUL: the caller's buffer size. */
#define PD_MATCHED_PATH_SIZE 520

#pragma pack(push, 1)
/* One shown glyph of a page (36 bytes, packed). Every reserved byte is 0. */
typedef struct PD_LETTER {
    uint16_t wLeft;          /* glyph box, 300 per inch, origin top-left of the page */
    uint16_t wTop;
    uint16_t wWidth;
    uint16_t wHeight;
    int16_t nBaseline;       /* from wTop down to the baseline */
    uint8_t bSpacesBefore;   /* space characters shown since the previous letter */
    uint8_t bReserved11;
    uint16_t wCode;          /* host character code; 0x7F7F when there is none */
    uint16_t wReserved14;
    uint16_t wUnicode;       /* the letter's Unicode value; a split ligature has its own value
                                (U+FB01 for fi) on its first piece and 0 on the later ones; 0 also
                                for a letter whose font gives it none */
    uint16_t wReserved18;
    uint16_t wReserved20;
    uint32_t dwFontIndex;    /* index into the PdGetFonts array */
    uint8_t bReserved26;
    uint8_t bLigature;       /* 1 on the first letter of a split ligature */
    uint8_t bReserved28;
    uint8_t bStyle;          /* PD_LETTER_SLANTED */
    uint8_t bFontSize;       /* effective size, rounded, low 8 bits */
    uint8_t bFlags;          /* PD_LETTER_LINE_END, PD_LETTER_SPACE_AFTER */
    uint32_t dwReserved32;
} PD_LETTER;
#pragma pack(pop)

#define PD_LETTER_SLANTED 2
#define PD_LETTER_LINE_END 1
#define PD_LETTER_SPACE_AFTER 4

/* One font of a document (88 bytes). */
typedef struct PD_FONT_INFO {
    char szName[64];         /* matched installed font name, NUL-terminated, may be empty */
    double dScaleX;
    double dScaleY;
    uint32_t dwStyle;        /* PD_FONT_BOLD | PD_FONT_ITALIC | PD_FONT_SERIF */
    uint32_t dwReserved;     /* not written */
} PD_FONT_INFO;

#define PD_FONT_BOLD 1
#define PD_FONT_ITALIC 2
#define PD_FONT_SERIF 4

#ifdef __cplusplus
#define PD_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define PD_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
PD_STATIC_ASSERT(sizeof(PD_LETTER) == 36, "PD_LETTER is 36 bytes");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wLeft) == 0, "wLeft");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wTop) == 2, "wTop");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wWidth) == 4, "wWidth");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wHeight) == 6, "wHeight");
PD_STATIC_ASSERT(offsetof(PD_LETTER, nBaseline) == 8, "nBaseline");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bSpacesBefore) == 10, "bSpacesBefore");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bReserved11) == 11, "bReserved11");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wCode) == 12, "wCode");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wReserved14) == 14, "wReserved14");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wUnicode) == 16, "wUnicode");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wReserved18) == 18, "wReserved18");
PD_STATIC_ASSERT(offsetof(PD_LETTER, wReserved20) == 20, "wReserved20");
PD_STATIC_ASSERT(offsetof(PD_LETTER, dwFontIndex) == 22, "dwFontIndex");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bReserved26) == 26, "bReserved26");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bLigature) == 27, "bLigature");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bReserved28) == 28, "bReserved28");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bStyle) == 29, "bStyle");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bFontSize) == 30, "bFontSize");
PD_STATIC_ASSERT(offsetof(PD_LETTER, bFlags) == 31, "bFlags");
PD_STATIC_ASSERT(offsetof(PD_LETTER, dwReserved32) == 32, "dwReserved32");
PD_STATIC_ASSERT(sizeof(PD_FONT_INFO) == 88, "PD_FONT_INFO is 88 bytes");
PD_STATIC_ASSERT(offsetof(PD_FONT_INFO, szName) == 0, "szName");
PD_STATIC_ASSERT(offsetof(PD_FONT_INFO, dScaleX) == 64, "dScaleX");
PD_STATIC_ASSERT(offsetof(PD_FONT_INFO, dScaleY) == 72, "dScaleY");
PD_STATIC_ASSERT(offsetof(PD_FONT_INFO, dwStyle) == 80, "dwStyle");
PD_STATIC_ASSERT(offsetof(PD_FONT_INFO, dwReserved) == 84, "dwReserved");
PD_STATIC_ASSERT(sizeof(PdHandle) == 4, "handles are 32 bits");
PD_STATIC_ASSERT(sizeof(PdStatus) == 4, "status is 32 bits");
#undef PD_STATIC_ASSERT

/* 900. */
uint32_t PdGetVer(void);
/* Builds the table of installed TrueType fonts once per process: 0, or 514 when
 * no usable font exists. */
PdStatus PdInit(void);
/* Releases the installed-font table (open documents are not closed): 0. */
PdStatus PdQuit(void);
/* 0 when the file starts with "%PDF-", else 524 (also for a missing or unreadable file). */
PdStatus PdIsPDF(const char* path);
/* Number of pages of a file: 0, 518 or 524. */
PdStatus PdGetPageCount(const char* path, uint32_t* pageCount);
/* Do nothing and return 0. */
PdStatus PdGetPageInfo(uint32_t a, uint32_t b, uint32_t c);
PdStatus PdGetPage(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
PdStatus PdGetText(uint32_t a, uint32_t b, uint32_t c);
PdStatus PdGetTextWithStartPos(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
/* The letters of page pageIndex (from 0). The array belongs to the document and
 * stays valid until the next PdGetLetters on the handle or PdClose. */
PdStatus PdGetLetters(PdHandle handle, uint32_t pageIndex, PD_LETTER** letters, uint32_t* count);
/* The installed font file matching the font named fontName; path must hold
 * PD_MATCHED_PATH_SIZE bytes. */
PdStatus PdGetMatchedFontFile(PdHandle handle, const char* fontName, char* path, double* scaleX,
                              double* scaleY, uint32_t* programState);
/* Opens a document: 0 with *out set, 518 or 524. */
PdStatus PdOpen(const char* path, PdHandle* out);
/* Closes a document: 0 or 518. */
PdStatus PdClose(PdHandle handle);
/* The fonts of the pages processed so far. The host frees *fonts with KlvFree
 * (velmor/kelvane.h). */
PdStatus PdGetFonts(PdHandle handle, PD_FONT_INFO** fonts, uint32_t* count, uint8_t* hasUndecodableFont);

#ifdef __cplusplus
}
#endif

#endif
