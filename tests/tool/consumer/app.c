/* A caller of the installed library: opens a PDF, reads the letters of its
 * first page and the fonts, and prints what it found. With VELMOR_EXT it
 * uses the extended interface too. */
#include <stdio.h>

#include <velmor/kelvane.h>
#include <velmor/velmor.h>
#ifdef VELMOR_EXT
#include <velmor/velmor_ext.h>
#endif

int main(int argc, char** argv)
{
    if (argc != 2 || PdInit() != PD_STATUS_OK)
        return 2;
    PdHandle doc = 0;
    uint32_t pages = 0;
    if (PdGetPageCount(argv[1], &pages) != PD_STATUS_OK || PdOpen(argv[1], &doc) != PD_STATUS_OK)
        return 3;
    PD_LETTER* letters = NULL;
    uint32_t count = 0;
    if (PdGetLetters(doc, 0, &letters, &count) != PD_STATUS_OK)
        return 4;
    PD_FONT_INFO* fonts = NULL;
    uint32_t fontCount = 0;
    uint8_t undecodable = 0;
    if (PdGetFonts(doc, &fonts, &fontCount, &undecodable) != PD_STATUS_OK)
        return 5;
    KlvFree(fonts);
    printf("version %u pages %u letters %u fonts %u\n", PdGetVer(), pages, count, fontCount);
#ifdef VELMOR_EXT
    PD_PAGE_BOX box;
    if (PdGetPageBox(doc, 0, &box) != PD_STATUS_OK)
        return 6;
    printf("ext %u width %.0f\n", PdGetExtVersion(), box.dPixelWidth);
#endif
    PdClose(doc);
    PdQuit();
    return 0;
}
