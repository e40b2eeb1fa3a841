/* VELMOR extended interface: what callers other than the recognition host
 * (the velmor tool, scripting bindings) need beside the functions of
 * velmor.h: a page's boxes and rotation, what PdGetLetters could not make
 * letters of, the PDF fonts behind the PdGetFonts records, the installed-font
 * table, and why a call failed.
 *
 * libvelmor_ext.so carries the whole library. It exports every function of
 * velmor.h, with the same results, and the functions below; it is versioned
 * apart from libvelmor.so (PD_EXT_VERSION). A process loads either
 * libvelmor.so or libvelmor_ext.so, never both: each keeps its own open
 * documents and installed-font table, a handle of one is unknown to the
 * other, and the names of velmor.h would reach only one of the two.
 *
 * The rules of velmor.h hold: PdInit once before anything else (a document
 * opened with PD_OPEN_DEFER_FONTS for its pages alone needs none), PdQuit once
 * at the end; calls from several threads take turns. Statuses are those of velmor.h: 0
 * success, 518 a handle that is not open, 524 any other failure; the reason
 * (PdGetLastReason) says which. */
#ifndef VELMOR_VELMOR_EXT_H
#define VELMOR_VELMOR_EXT_H

#include <stddef.h>
#include <stdint.h>

#include "velmor/velmor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* This interface's version, major * 10000 + minor * 100 + patch. */
#define PD_EXT_VERSION 10100

/* ---- why a call failed ----
 *
 * Every function of velmor.h and of this header sets the calling thread's
 * reason, PD_REASON_NONE when it succeeds, except PdGetVer, the four that do
 * nothing (PdGetPageInfo, PdGetPage, PdGetText, PdGetTextWithStartPos),
 * PdGetExtVersion, PdGetLastReason and PdGetLastReasonText, which leave it.
 * PdGetLetters answers as it always has for a page beyond the page count (0,
 * with the previous page's letters) and sets PD_REASON_PAGE_OUT_OF_RANGE;
 * PdGetFonts, when memory runs out for the records, answers 0 with no records
 * and sets PD_REASON_NO_MEMORY.
 *
 * The values are fixed; 16 to 31 are about encryption. */
typedef uint32_t PdReason;
enum {
    PD_REASON_NONE = 0,               /* the last call succeeded */
    /* the file */
    PD_REASON_NO_SUCH_FILE = 1,       /* the path names nothing */
    PD_REASON_NOT_A_FILE = 2,         /* a folder, or another thing that is no regular file */
    PD_REASON_PERMISSION_DENIED = 3,  /* the file (or a folder on its path) may not be read */
    PD_REASON_CANNOT_OPEN = 4,        /* the system refused to open it for another reason */
    /* the document */
    PD_REASON_NOT_PDF = 8,            /* no "%PDF-" header (white space before it is allowed) */
    PD_REASON_DAMAGED = 9,            /* a PDF header, but the file is damaged beyond repair */
    /* encryption (see PdOpenWithOptions) */
    PD_REASON_PASSWORD_NEEDED = 16,   /* neither the empty password nor the one given opens it */
    PD_REASON_NO_EXTRACTION = 17,     /* the user password opens it, but its permissions do not
                                         allow text extraction */
    PD_REASON_UNSUPPORTED_ENCRYPTION = 18, /* a security handler, version or revision the
                                         library does not have (the text names them) */
    /* the call */
    PD_REASON_PAGE_OUT_OF_RANGE = 32, /* no page of that index (pages count from 0) */
    PD_REASON_INDEX_OUT_OF_RANGE = 33,/* no font of that index in its table */
    PD_REASON_BAD_HANDLE = 34,        /* 0, a closed handle, or one never issued */
    PD_REASON_NULL_ARGUMENT = 35,     /* a pointer the call writes to is null */
    PD_REASON_PAGE_NOT_PROCESSED = 36,/* not the page the last PdGetLetters processed */
    /* the library */
    PD_REASON_NO_FONTS = 48,          /* PdInit found no usable installed TrueType font */
    PD_REASON_NO_MEMORY = 49,         /* memory ran out */
    PD_REASON_FAILED = 50             /* any other failure (the text says what) */
};

/* The reason of the calling thread's last call. */
PdReason PdGetLastReason(void);
/* A short text of that reason, never null, e.g. "permission denied (Permission
 * denied)" with the system's own words for a file the system refused. It
 * stays valid until the calling thread's next call of the library. */
const char* PdGetLastReasonText(void);

/* PD_EXT_VERSION. */
uint32_t PdGetExtVersion(void);

/* ---- opening with options ---- */

/* The user password opens the document whatever its permissions say. */
#define PD_OPEN_IGNORE_PERMISSIONS 1
/* The walk of every page's fonts that PdOpen makes waits for the first call
 * that needs the fonts (PdGetLetters, PdGetFonts, PdGetMatchedFontFile,
 * PdGetPdfFont), whose answers stay those of a document opened without the
 * flag. A caller that asks only for the page count and boxes then reads no
 * font, and needs no PdInit and no installed font. A document whose fonts
 * cannot be read opens, and those four calls fail (PD_REASON_FAILED). */
#define PD_OPEN_DEFER_FONTS 2

/* How PdOpenWithOptions opens an encrypted document. By default (and always
 * for PdOpen) only empty passwords are tried: the empty user password when
 * the permissions allow text extraction, and the empty owner password. */
typedef struct PD_OPEN_OPTIONS {
    uint32_t dwSize;        /* sizeof(PD_OPEN_OPTIONS): records of later versions may be longer */
    uint32_t dwFlags;       /* PD_OPEN_IGNORE_PERMISSIONS, PD_OPEN_DEFER_FONTS */
    const char* szPassword; /* UTF-8, tried as user and as owner password before the empty
                               ones; null for none. The library keeps no copy of it and
                               never writes it anywhere. */
} PD_OPEN_OPTIONS;

/* PdOpen with options (null options: PdOpen itself). 0 with *out set; 524
 * with the reason: encrypted documents that do not open give
 * PD_REASON_PASSWORD_NEEDED, PD_REASON_NO_EXTRACTION or
 * PD_REASON_UNSUPPORTED_ENCRYPTION; a dwSize smaller than the record's first
 * two members gives PD_REASON_NULL_ARGUMENT. */
PdStatus PdOpenWithOptions(const char* path, const PD_OPEN_OPTIONS* options, PdHandle* out);

/* ---- a page's size and rotation ---- */

#define PD_PAGE_HAS_MEDIA_BOX 1
#define PD_PAGE_HAS_CROP_BOX 2

/* Where a page lies in the letters' pixel space (144 bytes). Boxes are
 * x1 y1 x2 y2 in points (1/72 inch), as the page or an ancestor gives them. */
typedef struct PD_PAGE_BOX {
    double adMediaBox[4];     /* all 0 without PD_PAGE_HAS_MEDIA_BOX */
    double adCropBox[4];      /* all 0 without PD_PAGE_HAS_CROP_BOX */
    double adShownBox[4];     /* the box shown: the CropBox cut to the MediaBox (the
                                 CropBox alone when they do not overlap), the
                                 MediaBox when there is no CropBox */
    double dWidth;            /* the shown box as displayed (after the rotation), in points */
    double dHeight;
    double dPixelWidth;       /* the same at 300 pixels per inch, as the letters are placed */
    double dPixelHeight;
    int32_t nRotate;          /* Rotate as given (inherited), 0 when absent or no integer */
    uint32_t dwRotation;      /* the clockwise turn of the display: 0, 90, 180 or 270 */
    uint32_t dwFlags;         /* PD_PAGE_HAS_MEDIA_BOX, PD_PAGE_HAS_CROP_BOX */
    uint32_t dwReserved;      /* 0 */
} PD_PAGE_BOX;

/* The box of page pageIndex (from 0) of an open document, as PdGetLetters
 * places that page's letters. 0; 518 for a handle that is not open; 524 with
 * PD_REASON_PAGE_OUT_OF_RANGE for no such page, PD_REASON_NULL_ARGUMENT for a
 * null box, PD_REASON_FAILED for a page without a usable MediaBox or a page
 * tree that cannot be walked (*box is then all 0). */
PdStatus PdGetPageBox(PdHandle handle, uint32_t pageIndex, PD_PAGE_BOX* box);

/* ---- what PdGetLetters made of its page ---- */

/* The letters of the last page processed, and its glyphs that show text but
 * made no letter for a reason the displayed page does not show (16 bytes). */
typedef struct PD_PAGE_STATS {
    uint32_t dwLetters;       /* the letters PdGetLetters gave */
    uint32_t dwNotUpright;    /* glyphs whose text does not run left to right on
                                 the displayed page */
    uint32_t dwInvisible;     /* glyphs shown in render mode 3 (invisible text) */
    uint32_t dwReserved;      /* 0 */
} PD_PAGE_STATS;

/* The counts of page pageIndex (from 0) of an open document, which must be
 * the page the last PdGetLetters on the handle processed. 0; 518 for a handle
 * that is not open; 524 with PD_REASON_PAGE_NOT_PROCESSED for any other page
 * (or before the first), PD_REASON_NULL_ARGUMENT for a null stats (*stats is
 * then all 0). */
PdStatus PdGetPageStats(PdHandle handle, uint32_t pageIndex, PD_PAGE_STATS* stats);

/* ---- the PDF fonts behind the PdGetFonts records ---- */

/* Font kinds, from the font dictionary's Subtype. */
enum {
    PD_FONT_KIND_OTHER = 0,
    PD_FONT_KIND_TYPE0 = 1,
    PD_FONT_KIND_TYPE1 = 2,
    PD_FONT_KIND_MMTYPE1 = 3,
    PD_FONT_KIND_TYPE3 = 4,
    PD_FONT_KIND_TRUETYPE = 5,
    PD_FONT_KIND_CIDFONTTYPE0 = 6,
    PD_FONT_KIND_CIDFONTTYPE2 = 7
};

#define PD_PDF_FONT_NAME_SIZE 128
/* PdGetMatchedFontFile given szMatchName answers for this very font. */
#define PD_PDF_FONT_MATCHABLE 1
/* A name was longer than PD_PDF_FONT_NAME_SIZE - 1 bytes and is cut. */
#define PD_PDF_FONT_NAME_CUT 2

/* One PDF font of a document (264 bytes). */
typedef struct PD_PDF_FONT {
    char szBaseFont[PD_PDF_FONT_NAME_SIZE];  /* BaseFont with its subset prefix
                                                ("ABCDEF+Times-Roman"), NUL-terminated;
                                                empty when the dictionary has none */
    char szMatchName[PD_PDF_FONT_NAME_SIZE]; /* the name PdGetMatchedFontFile compares
                                                with: the BaseFont, and for every Type 3
                                                font the one name they all share */
    uint32_t dwKind;                         /* PD_FONT_KIND_... */
    uint32_t dwFlags;                        /* PD_PDF_FONT_MATCHABLE, PD_PDF_FONT_NAME_CUT */
} PD_PDF_FONT;

/* The PDF font of record fontIndex of the PdGetFonts array (the fonts of the
 * pages processed so far, in the same order). Without PD_PDF_FONT_MATCHABLE,
 * PdGetMatchedFontFile finds another font of that name first, or none (a font
 * that only an ExtGState selects is not among those it searches). 0; 518 for
 * a handle that is not open; 524 with PD_REASON_INDEX_OUT_OF_RANGE or
 * PD_REASON_NULL_ARGUMENT (*font is then all 0). */
PdStatus PdGetPdfFont(PdHandle handle, uint32_t fontIndex, PD_PDF_FONT* font);

/* ---- the installed-font table (built by PdInit) ---- */

#define PD_FONTS_FOLDER_SIZE 291

/* One entry of the table (264 bytes); strings NUL-terminated. */
typedef struct PD_INSTALLED_FONT {
    char szFamily[64];          /* the family name (name ID 1) */
    char szPostScriptName[128]; /* the PostScript name (name ID 6) */
    char szFile[64];            /* the file, relative to the fonts folder */
    uint32_t dwStyle;           /* PD_FONT_BOLD | PD_FONT_ITALIC | PD_FONT_SERIF */
    uint32_t bUsable;           /* 1 when font matching may choose it, 0 for a file
                                   that is no usable TrueType font */
} PD_INSTALLED_FONT;

/* The number of entries: 0, with *count 0 before PdInit and after PdQuit;
 * 524 with PD_REASON_NULL_ARGUMENT for a null count. */
PdStatus PdGetInstalledFontCount(uint32_t* count);
/* Entry index, in the table's order (by file, the order that decides ties
 * in font matching). 0; 524 with PD_REASON_INDEX_OUT_OF_RANGE or
 * PD_REASON_NULL_ARGUMENT (*font is then all 0). */
PdStatus PdGetInstalledFont(uint32_t index, PD_INSTALLED_FONT* font);
/* The fonts folder PdInit read, ending in '/' (empty before the first PdInit),
 * cut to size bytes with its NUL; PD_FONTS_FOLDER_SIZE bytes always hold it.
 * 0; 524 with PD_REASON_NULL_ARGUMENT for a null path or a size of 0. */
PdStatus PdGetFontsFolder(char* path, uint32_t size);

#ifdef __cplusplus
#define PD_EXT_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define PD_EXT_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
PD_EXT_STATIC_ASSERT(sizeof(PdReason) == 4, "reasons are 32 bits");
PD_EXT_STATIC_ASSERT(sizeof(PD_PAGE_BOX) == 144, "PD_PAGE_BOX is 144 bytes");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, adCropBox) == 32, "adCropBox");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, adShownBox) == 64, "adShownBox");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, dWidth) == 96, "dWidth");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, dPixelWidth) == 112, "dPixelWidth");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, nRotate) == 128, "nRotate");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, dwRotation) == 132, "dwRotation");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, dwFlags) == 136, "dwFlags");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_BOX, dwReserved) == 140, "dwReserved");
PD_EXT_STATIC_ASSERT(sizeof(PD_PAGE_STATS) == 16, "PD_PAGE_STATS is 16 bytes");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_STATS, dwNotUpright) == 4, "dwNotUpright");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_STATS, dwInvisible) == 8, "dwInvisible");
PD_EXT_STATIC_ASSERT(offsetof(PD_PAGE_STATS, dwReserved) == 12, "dwReserved");
PD_EXT_STATIC_ASSERT(sizeof(PD_PDF_FONT) == 264, "PD_PDF_FONT is 264 bytes");
PD_EXT_STATIC_ASSERT(offsetof(PD_PDF_FONT, szMatchName) == 128, "szMatchName");
PD_EXT_STATIC_ASSERT(offsetof(PD_PDF_FONT, dwKind) == 256, "dwKind");
PD_EXT_STATIC_ASSERT(offsetof(PD_PDF_FONT, dwFlags) == 260, "dwFlags");
PD_EXT_STATIC_ASSERT(sizeof(PD_INSTALLED_FONT) == 264, "PD_INSTALLED_FONT is 264 bytes");
PD_EXT_STATIC_ASSERT(offsetof(PD_INSTALLED_FONT, szPostScriptName) == 64, "szPostScriptName");
PD_EXT_STATIC_ASSERT(offsetof(PD_INSTALLED_FONT, szFile) == 192, "szFile");
PD_EXT_STATIC_ASSERT(offsetof(PD_INSTALLED_FONT, dwStyle) == 256, "dwStyle");
PD_EXT_STATIC_ASSERT(offsetof(PD_INSTALLED_FONT, bUsable) == 260, "bUsable");
#undef PD_EXT_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
