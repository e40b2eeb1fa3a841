// The document object on files built in code: reading, the page tree through
// references, result merging.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "content/pd_page_resources.h"
#include "doc/pd_doc.h"
#include "doc/pd_doc_fixtures.h"

using namespace pd_fixtures;

namespace {

// A document read from bytes; the temporary file lives as long as it does.
struct OpenDoc {
    explicit OpenDoc(const std::string& strBytes) : file(strBytes), doc(new PD_DOC)
    {
        nRead = doc->StartRead(file.path());
    }
    PD_TEMP_PDF file;
    std::unique_ptr<PD_DOC> doc;
    int32_t nRead;
};

int widthOf(CPD_OBJ* pPage)
{
    CPD_ARRAY* pBox = getAs<CPD_ARRAY>(getAs<CPD_DICT>(pPage)->getKey("MediaBox"));
    return getInt(pBox->at(2));
}

} // namespace

TEST(Doc, StartReadResults)
{
    struct Case {
        const char* szWhat;
        std::string strBytes;
        int32_t nExpected;
    } cases[] = {
        {"well-formed", flatDocument(2), PD_DOC::READ_OK},
        {"tail cut off, repaired by the scan", truncatedTailDocument(), PD_DOC::READ_OK},
        {"empty file", "", PD_DOC::READ_NOT_PDF},
        {"white space only", " \r\n\t\n  \n", PD_DOC::READ_NOT_PDF},
        {"not a PDF", "GIF89a and some more bytes of another format", PD_DOC::READ_NOT_PDF},
        {"header and nothing else", "%PDF-1.4\n", PD_DOC::READ_NOT_PDF},
        {"handler that cannot be set up", unsupportedEncryptionDocument(), PD_DOC::READ_ENCRYPTED},
    };
    for (const Case& c : cases) {
        OpenDoc d(c.strBytes);
        EXPECT_EQ(c.nExpected, d.nRead) << c.szWhat;
    }
}

TEST(Doc, StartReadTakesTheCatalogAndFindsThePageTree)
{
    OpenDoc d(flatDocument(3));
    ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
    ASSERT_NE(nullptr, d.doc->m_pCatalog.get());
    EXPECT_EQ(PD_KIND_REF, d.doc->m_pCatalog.get()->kind());
    // "Root" was taken out of the trailer, which the document now owns apart.
    EXPECT_EQ(nullptr, d.doc->newestTrailer()->getKey("Root"));
    ASSERT_NE(nullptr, d.doc->m_pPages);
    EXPECT_EQ(3u, d.doc->getPageCount());
    EXPECT_EQ(nullptr, d.doc->m_pSecuHandler);
}

TEST(Doc, AnEncryptedDocumentWithoutHandlerHasNoCatalogUntilAskedFor)
{
    OpenDoc d(unsupportedEncryptionDocument());
    ASSERT_EQ(PD_DOC::READ_ENCRYPTED, d.nRead);
    EXPECT_EQ(nullptr, d.doc->m_pCatalog.get());
    EXPECT_EQ(nullptr, d.doc->m_pPages);
    d.doc->readCatalog();
    EXPECT_EQ(2u, d.doc->getPageCount());
}

TEST(Doc, PagesOfANestedTreeThroughReferences)
{
    OpenDoc d(nestedDocument());
    ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
    CPD_OBJ* pRoot = d.doc->m_pPages->pValue;
    ASSERT_EQ(6u, d.doc->getPageCount());
    for (uint32_t i = 0; i < 6; ++i) {
        CPD_OBJ* pPage = CPD_PAGE_TREE::getPage(pRoot, i);
        ASSERT_NE(nullptr, pPage);
        EXPECT_EQ(PD_KIND_REF, pPage->kind()) << "the value as it stands in Kids";
        EXPECT_EQ(100 + static_cast<int>(i), widthOf(pPage)) << "index " << i;
    }
    EXPECT_THROW(CPD_PAGE_TREE::getPage(pRoot, 6), int);
}

TEST(Doc, InheritedAttributesComeFromTheNearestNode)
{
    OpenDoc d(nestedDocument());
    ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
    CPD_OBJ* pRoot = d.doc->m_pPages->pValue;
    struct Case {
        uint32_t nIndex;
        int nRotate;
        uint32_t nResourceEntries;
    } cases[] = {
        {0, 180, 1}, // Rotate of node 10, Resources of the root
        {2, 90, 1},  // a kid of the root itself
        {3, 90, 1},  // through node 11 to the root
        {5, 90, 0},  // the empty Resources of node 12 win over the root's
    };
    for (const Case& c : cases) {
        CPD_OBJ* pPage = CPD_PAGE_TREE::getPage(pRoot, c.nIndex);
        EXPECT_EQ(c.nRotate, getInt(CPD_PAGE_RESOURCES::getInherited(pPage, "Rotate"))) << c.nIndex;
        CPD_DICT* pRes = getAs<CPD_DICT>(CPD_PAGE_RESOURCES::getInherited(pPage, "Resources"));
        EXPECT_EQ(c.nResourceEntries, pRes->entryCount()) << c.nIndex;
        EXPECT_NE(CPD_PAGE_RESOURCES::defaultResources(), pRes) << c.nIndex;
    }
}

TEST(Doc, APageWithoutAttributesGetsTheDefaults)
{
    OpenDoc d(flatDocument(1));
    ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
    CPD_OBJ* pPage = CPD_PAGE_TREE::getPage(d.doc->m_pPages->pValue, 0);
    EXPECT_EQ(CPD_PAGE_RESOURCES::defaultResources(), CPD_PAGE_RESOURCES::getInherited(pPage, "Resources"));
    EXPECT_EQ(CPD_PAGE_RESOURCES::defaultRotate(), CPD_PAGE_RESOURCES::getInherited(pPage, "Rotate"));
    EXPECT_EQ(nullptr, CPD_PAGE_RESOURCES::getInherited(pPage, "CropBox"));
}

TEST(Doc, LoopingTreesAreFailedLookupsNotHangs)
{
    {
        OpenDoc d(parentLoopDocument());
        ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
        CPD_OBJ* pPage = CPD_PAGE_TREE::getPage(d.doc->m_pPages->pValue, 0);
        // Page -> node -> page -> ...: the chain is cut and the key is missing.
        EXPECT_EQ(CPD_PAGE_RESOURCES::defaultRotate(), CPD_PAGE_RESOURCES::getInherited(pPage, "Rotate"));
        EXPECT_EQ(nullptr, CPD_PAGE_RESOURCES::getInherited(pPage, "MediaBox"));
    }
    {
        OpenDoc d(kidsLoopDocument());
        ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
        EXPECT_EQ(5u, d.doc->getPageCount());
        EXPECT_THROW(CPD_PAGE_TREE::getPage(d.doc->m_pPages->pValue, 0), int);
        EXPECT_THROW(d.doc->buildFontScan(), int);
    }
}

TEST(Doc, DepthIsBoundedBeyondAnyRealTree)
{
    {
        OpenDoc d(deepDocument(40));
        ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
        EXPECT_NO_THROW(CPD_PAGE_TREE::getPage(d.doc->m_pPages->pValue, 0));
    }
    {
        OpenDoc d(deepDocument(CPD_PAGE_TREE::MAX_DEPTH + 10));
        ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
        EXPECT_THROW(CPD_PAGE_TREE::getPage(d.doc->m_pPages->pValue, 0), int);
    }
}

TEST(Doc, SharedKidsDoNotMakeTheFontScanWalkBillionsOfPages)
{
    // Every level lists the next twice: 2^30 pages that all are one object.
    OpenDoc d(sharedKidsDocument(30));
    ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
    EXPECT_EQ(1u << 30, d.doc->getPageCount());
    EXPECT_NO_THROW(d.doc->buildFontScan());
    ASSERT_NE(nullptr, d.doc->m_pFontScan);
    EXPECT_LE(d.doc->m_pFontScan->nCount, 1u) << "the page's one font at most";
}

TEST(Doc, ProcessPageChecksTheIndexAgainstTheCount)
{
    OpenDoc d(flatDocument(2));
    ASSERT_EQ(PD_DOC::READ_OK, d.nRead);
    EXPECT_TRUE(d.doc->processPage(0));
    EXPECT_TRUE(d.doc->processPage(1));
    EXPECT_FALSE(d.doc->processPage(2));
    EXPECT_FALSE(d.doc->processPage(0xFFFFFFFFu));

    PD_DOC noTree;
    EXPECT_FALSE(noTree.processPage(0));
}

namespace {

PD_LETTER letter(uint16_t wCode, uint32_t dwFont, uint8_t bFlags)
{
    PD_LETTER l = {};
    l.wCode = wCode;
    l.wUnicode = wCode;
    l.dwFontIndex = dwFont;
    l.bFlags = bFlags;
    return l;
}

void addLetters(PD_LIST<PD_LETTER>& list, std::initializer_list<PD_LETTER> letters)
{
    for (const PD_LETTER& l : letters)
        list.push(l);
}

} // namespace

TEST(Doc, MergeDropsLettersWithoutHostCodeAndKeepsTheirFlags)
{
    PD_DOC doc;
    CPD_INT fontA(1), fontB(2); // stand-ins: any object that resolves to itself
    PD_LIST<PdFontUsage> pageFonts;
    pageFonts.push(PdFontUsage{&fontA, 3, 0});
    pageFonts.push(PdFontUsage{&fontB, 2, 1});
    PD_LIST<uint32_t> images;
    PD_LIST<PD_LETTER> letters;
    addLetters(letters, {letter(0, 0, PD_LETTER_SPACE_AFTER), // leading: dropped with its flags
                         letter('a', 0, 0), letter(0, 1, PD_LETTER_SPACE_AFTER), letter('b', 1, 0),
                         letter(0, 0, 0)});
    doc.mergePageResults(pageFonts, images, letters);

    ASSERT_EQ(2u, doc.m_pPageLetters->count());
    const PD_LETTER& a = (*doc.m_pPageLetters)[0];
    const PD_LETTER& b = (*doc.m_pPageLetters)[1];
    EXPECT_EQ('a', a.wCode);
    EXPECT_EQ(PD_LETTER_SPACE_AFTER, a.bFlags) << "flags of the dropped letter after it";
    EXPECT_EQ('b', b.wCode);
    EXPECT_EQ(PD_LETTER_LINE_END, b.bFlags) << "the last letter ends a line";

    // The page fonts are merged from the last to the first.
    ASSERT_EQ(2u, doc.m_pFontUsage->count());
    EXPECT_EQ(&fontB, (*doc.m_pFontUsage)[0].pFont);
    EXPECT_EQ(&fontA, (*doc.m_pFontUsage)[1].pFont);
    uint32_t dwFontA = a.dwFontIndex, dwFontB = b.dwFontIndex; // packed fields: copy first
    EXPECT_EQ(1u, dwFontA);
    EXPECT_EQ(0u, dwFontB);
}

TEST(Doc, MergeAddsCountsOfAFontSeenOnTwoPages)
{
    PD_DOC doc;
    CPD_INT font(7);
    PD_LIST<PdFontUsage> pageFonts;
    pageFonts.push(PdFontUsage{&font, 10, 4});
    PD_LIST<uint32_t> images;
    for (uint32_t v = 0; v < 8; ++v)
        images.push(v);
    PD_LIST<PD_LETTER> onlyDropped;
    addLetters(onlyDropped, {letter(0, 0, PD_LETTER_SPACE_AFTER), letter(0, 0, 0)});

    doc.mergePageResults(pageFonts, images, onlyDropped);
    EXPECT_EQ(0u, doc.m_pPageLetters->count()) << "letters without host code only: none";
    doc.mergePageResults(pageFonts, images, onlyDropped);

    ASSERT_EQ(1u, doc.m_pFontUsage->count());
    EXPECT_EQ(20u, (*doc.m_pFontUsage)[0].dwGlyphs);
    EXPECT_EQ(8u, (*doc.m_pFontUsage)[0].dwNoUnicode);
    EXPECT_EQ(16u, doc.m_pPageBitmaps->count());
}

TEST(Doc, MergeKeepsOneEntryPerFontOverManyPagesAndAListChangedFromOutside)
{
    // 3,000 stand-in fonts, each page showing a new one and one of the
    // first ten again: each font has one entry, its counts summed, and each
    // letter the index of its own font's entry.
    PD_DOC doc;
    std::vector<std::unique_ptr<CPD_INT>> fonts;
    for (int i = 0; i < 3000; ++i)
        fonts.push_back(std::make_unique<CPD_INT>(i));
    PD_LIST<uint32_t> images;
    for (uint32_t nPage = 0; nPage < 3000; ++nPage) {
        PD_LIST<PdFontUsage> pageFonts;
        pageFonts.push(PdFontUsage{fonts[nPage].get(), 1, 0});
        pageFonts.push(PdFontUsage{fonts[nPage % 10].get(), 1, 0});
        PD_LIST<PD_LETTER> letters;
        addLetters(letters, {letter('a', 0, 0), letter('b', 1, 0)});
        doc.m_pPageLetters->clear();
        doc.mergePageResults(pageFonts, images, letters);
        ASSERT_EQ(2u, doc.m_pPageLetters->count());
        uint32_t dwA = (*doc.m_pPageLetters)[0].dwFontIndex, dwB = (*doc.m_pPageLetters)[1].dwFontIndex;
        ASSERT_LT(dwA, doc.m_pFontUsage->count());
        ASSERT_LT(dwB, doc.m_pFontUsage->count());
        EXPECT_EQ(fonts[nPage].get(), (*doc.m_pFontUsage)[dwA].pFont) << nPage;
        EXPECT_EQ(fonts[nPage % 10].get(), (*doc.m_pFontUsage)[dwB].pFont) << nPage;
    }
    ASSERT_EQ(3000u, doc.m_pFontUsage->count());
    uint32_t dwGlyphs = 0;
    for (uint32_t i = 0; i < doc.m_pFontUsage->count(); ++i)
        dwGlyphs += (*doc.m_pFontUsage)[i].dwGlyphs;
    EXPECT_EQ(6000u, dwGlyphs);

    // The list emptied and refilled by hand, in another order: merging
    // finds the entries where they are now.
    doc.m_pFontUsage->clear();
    doc.m_pFontUsage->push(PdFontUsage{fonts[5].get(), 0, 0});
    doc.m_pFontUsage->push(PdFontUsage{fonts[1].get(), 0, 0});
    PD_LIST<PdFontUsage> pageFonts;
    pageFonts.push(PdFontUsage{fonts[1].get(), 2, 0});
    pageFonts.push(PdFontUsage{fonts[7].get(), 3, 0});
    PD_LIST<PD_LETTER> letters;
    addLetters(letters, {letter('a', 0, 0), letter('b', 1, 0)});
    doc.m_pPageLetters->clear();
    doc.mergePageResults(pageFonts, images, letters);
    ASSERT_EQ(3u, doc.m_pFontUsage->count());
    EXPECT_EQ(2u, (*doc.m_pFontUsage)[1].dwGlyphs);
    EXPECT_EQ(fonts[7].get(), (*doc.m_pFontUsage)[2].pFont);
    uint32_t dwA = (*doc.m_pPageLetters)[0].dwFontIndex, dwB = (*doc.m_pPageLetters)[1].dwFontIndex;
    EXPECT_EQ(1u, dwA);
    EXPECT_EQ(2u, dwB);
}

namespace {

// Three pages sharing indirect Resources: a Type 3 font whose Encoding,
// CharProcs and Resources are objects of their own (glyph B paints a form
// from them; only the second page shows it) and a font without a program
// here (no font is made of it). Objects 20.. are the contents.
std::string sharedFontsDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int i = 0; i < 3; ++i)
        w.addObject(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 6 0 R /Contents " +
                               std::to_string(20 + i) + " 0 R >>");
    w.addObject(6, "<< /Font << /T 7 0 R /H 8 0 R >> >>");
    w.addObject(7, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Encoding 9 0 R /CharProcs 10 0 R "
                   "/Resources 11 0 R >>");
    w.addObject(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.addObject(9, "<< /Differences [65 /A /B] >>");
    w.addObject(10, "<< /A 12 0 R /B 13 0 R >>");
    w.addObject(11, "<< /XObject 14 0 R >>");
    w.addStream(12, "", "1000 0 d0 0 0 m 400 600 l S");
    w.addStream(13, "", "1000 0 d0 /G Do");
    w.addObject(14, "<< /G 15 0 R >>");
    w.addStream(15, "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Matrix [1 0 0 1 100 0]",
                "0 0 m 500 700 l S");
    w.addStream(20, "", "BT /T 10 Tf 72 700 Td (A) Tj ET BT /H 12 Tf 72 600 Td (Hi) Tj ET");
    w.addStream(21, "", "BT /T 10 Tf 72 700 Td (B) Tj ET");
    w.addStream(22, "", "BT /T 10 Tf 72 700 Td (AB) Tj ET BT /H 12 Tf 72 600 Td (Ho) Tj ET");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Every letter of pages 0, 1, 2, 1, 0 in turn (the fields the host reads),
// then the document's font count.
std::string lettersOfThePages(PD_DOC& doc)
{
    std::string str;
    for (uint32_t nPage : {0, 1, 2, 1, 0}) {
        EXPECT_TRUE(doc.processPage(nPage));
        str += "page " + std::to_string(nPage) + ":";
        for (uint32_t i = 0; i < doc.m_pPageLetters->count(); ++i) {
            const PD_LETTER& l = (*doc.m_pPageLetters)[i];
            uint32_t dwFont = l.dwFontIndex;
            str += " " + std::to_string(l.wUnicode) + "@" + std::to_string(l.wLeft) + "," +
                   std::to_string(l.wTop) + "," + std::to_string(l.wWidth) + "x" + std::to_string(l.wHeight) +
                   "/f" + std::to_string(dwFont);
        }
        str += "\n";
    }
    return str + "fonts " + std::to_string(doc.m_pFontUsage->count());
}

} // namespace

TEST(Doc, PagesReadAgainAfterTheirObjectsWentGiveTheSameLetters)
{
    OpenDoc kept(sharedFontsDocument());
    OpenDoc unloaded(sharedFontsDocument());
    ASSERT_EQ(PD_DOC::READ_OK, kept.nRead);
    ASSERT_EQ(PD_DOC::READ_OK, unloaded.nRead);
    // Nothing of a page stays after it: the shared font dictionaries' parts
    // (Differences, CharProcs, the Resources glyph B paints from on page 2)
    // must be the fonts' own or kept.
    unloaded.doc->setVolatileKept(0);
    kept.doc->setVolatileKept(1000); // whatever the build keeps
    unloaded.doc->buildFontScan();
    kept.doc->buildFontScan();
    EXPECT_EQ(kept.doc->m_pFontScan->nCount, unloaded.doc->m_pFontScan->nCount);

    std::string strKept = lettersOfThePages(*kept.doc);
    EXPECT_EQ(strKept, lettersOfThePages(*unloaded.doc));
    // Glyph B has the form's box: some width and height.
    size_t nB = strKept.find("page 1: 66@");
    ASSERT_NE(std::string::npos, nB) << strKept;
    std::string strB = strKept.substr(nB, strKept.find('\n', nB) - nB);
    EXPECT_EQ(std::string::npos, strB.find(",0x")) << strB;
    EXPECT_EQ(std::string::npos, strB.find("x0/")) << strB;

    // The contents went and came back; the fonts stayed.
    const PD_CACHE_NODE* pContents = unloaded.doc->findNode(20, 0);
    ASSERT_NE(nullptr, pContents);
    EXPECT_NE(PD_CACHE_NODE::STATE_LOADED, pContents->bState);
    EXPECT_TRUE(pContents->wasLoaded());
    EXPECT_EQ(PD_CACHE_NODE::STATE_LOADED, unloaded.doc->findNode(7, 0)->bState);
    EXPECT_EQ(PD_CACHE_NODE::STATE_LOADED, kept.doc->findNode(20, 0)->bState);
}
