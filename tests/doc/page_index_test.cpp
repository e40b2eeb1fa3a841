// The remembered page walk against the walk from the root, over generated
// trees of every shape, damaged ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/pd_page_resources.h"
#include "doc/pd_doc.h"
#include "doc/pd_doc_fixtures.h"
#include "support/pd_pdf_writer.h"

namespace {

// The page walk as it stood before the index: from the root for every page.
// Kept here as the reference the index must agree with.
CPD_OBJ* referenceGetPage(CPD_OBJ* pRoot, uint32_t nIndex)
{
    int64_t nTotal = CPD_PAGE_TREE::getPageTotal(pRoot);
    const int64_t nWanted = nIndex;
    if (nWanted >= nTotal)
        pdThrowMalformed();

    CPD_DICT* pNode = getAs<CPD_DICT>(pRoot);
    for (int nDepth = 0; nDepth < CPD_PAGE_TREE::MAX_DEPTH; ++nDepth) {
        CPD_ARRAY* pKids = tryAs<CPD_ARRAY>(pNode->getKey("Kids"));
        if (!pKids)
            pdThrowMalformed();
        CPD_DICT* pNext = nullptr;
        for (uint32_t i = pKids->count(); i-- > 0;) {
            CPD_OBJ* pKidValue = pKids->at(i);
            CPD_DICT* pKid = getAs<CPD_DICT>(pKidValue);
            if (pKid == pNode)
                continue;
            if (!pKid->getKey("Kids")) {
                if (nTotal == nWanted + 1)
                    return pKidValue;
                nTotal -= 1;
            } else {
                int64_t nKidCount = CPD_PAGE_TREE::getCount(pKid);
                if (nTotal <= nKidCount + nWanted) {
                    pNext = pKid;
                    break;
                }
                nTotal -= nKidCount;
            }
        }
        if (!pNext)
            pdThrowMalformed();
        pNode = pNext;
    }
    pdThrowMalformed();
}

// What a lookup gave, comparable across two documents read from one file: the
// reference (number and generation) or the "Mark" of a direct page, or the
// value thrown.
template <class F>
std::string outcome(F lookup)
{
    try {
        CPD_OBJ* pValue = lookup();
        if (!pValue)
            return "null";
        if (pValue->kind() == PD_KIND_REF) {
            CPD_REF* pRef = static_cast<CPD_REF*>(pValue);
            return "ref " + std::to_string(pRef->m_nNum) + " " + std::to_string(pRef->m_nGen);
        }
        CPD_DICT* pDict = tryAs<CPD_DICT>(pValue);
        CPD_INT* pMark = pDict ? tryAs<CPD_INT>(pDict->getKey("Mark")) : nullptr;
        return pMark ? "mark " + std::to_string(pMark->value()) : "kind " + std::to_string(pValue->kind());
    } catch (int n) {
        return "throw int " + std::to_string(n);
    } catch (_PD_ERROR_TAG n) {
        return "throw tag " + std::to_string(n);
    } catch (uint32_t n) {
        return "throw status " + std::to_string(n);
    } catch (...) {
        return "throw other";
    }
}

// A random page tree of indirect objects (1 the catalog, 2 the root) in one of
// a few shapes, with the damage a file can hold: totals that lie, kids that
// are no dictionaries or cannot be loaded, nodes without "Kids", kids that
// point back up or across, chains deeper than the walk goes, and pages a font
// could replace.
class PD_TREE_MAKER {
public:
    enum SHAPE { FLAT, DEEP, UNBALANCED, ANY };

    PD_TREE_MAKER(uint32_t nSeed, SHAPE nShape) : m_rng(nSeed), m_nShape(nShape)
    {
        // Deep chains end on both sides of the walk's depth limit.
        m_nMaxDepth = nShape == DEEP ? CPD_PAGE_TREE::MAX_DEPTH - 20 + pick(40) : nShape == FLAT ? 2 : 6;
    }

    std::string build()
    {
        m_w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // An integer object for kids and totals that refer to one.
        m_w.addObject(kIntObject, "7");
        makeNode(2, 0);
        m_w.setTrailer("/Root 1 0 R");
        return m_w.build();
    }
    // The objects written are 1 to objectCount() - 1 (kids also refer to 90000 on, never written).
    uint32_t objectCount() const { return m_nNext; }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    std::string ref(uint32_t nNum) { return std::to_string(nNum) + " 0 R"; }

    std::string pageText(const char* szType = "/Page")
    {
        return std::string("<< /Type ") + szType + " /Mark " + std::to_string(m_nMark++) + " >>";
    }

    std::string page()
    {
        uint32_t nNum = m_nNext++;
        m_w.addObject(nNum, pageText());
        return ref(nNum);
    }

    // Writes node nNum (kids first); returns the pages it holds by its own kids.
    int64_t makeNode(uint32_t nNum, int nDepth)
    {
        m_nodes.push_back(nNum);
        int nKids;
        switch (m_nShape) {
        case FLAT:
            nKids = nDepth == 0 ? 1 + pick(60) : pick(3);
            break;
        case DEEP:
            nKids = 1 + pick(2);
            break;
        case UNBALANCED:
            nKids = 1 + pick(6);
            break;
        default:
            nKids = pick(7);
            break;
        }
        std::string strKids;
        int64_t nPages = 0;
        for (int k = 0; k < nKids; ++k) {
            int r = pick(100);
            // Deep trees go down through their first kid, unbalanced ones mostly through the last.
            bool bDescend = nDepth < m_nMaxDepth &&
                            (m_nShape == DEEP ? k == 0 : m_nShape == UNBALANCED ? (k == nKids - 1 ? r < 70 : r < 10)
                                                                                 : r < 25);
            if (bDescend) {
                uint32_t nChild = m_nNext++;
                nPages += makeNode(nChild, nDepth + 1);
                strKids += ref(nChild) + " ";
                continue;
            }
            if (m_nShape != ANY || r < 85) {
                // Mostly plain pages, a few direct ones.
                if (pick(10) == 0) {
                    strKids += pageText() + " ";
                } else {
                    strKids += page() + " ";
                }
                nPages += 1;
                if (m_nShape != ANY && pick(30) != 0)
                    continue;
            }
            switch (pick(12)) {
            case 0: // a node met before: shared kids, or a loop when it is an ancestor
                strKids += ref(m_nodes[pick(static_cast<int>(m_nodes.size()))]) + " ";
                break;
            case 1:
                strKids += "7 ";
                break;
            case 2:
                strKids += "null ";
                break;
            case 3:
                strKids += ref(90000 + pick(5)) + " "; // no such object
                break;
            case 4:
                strKids += ref(kIntObject) + " ";
                break;
            case 5:
                strKids += "/Name ";
                break;
            case 6: { // a page a font could take the place of
                uint32_t nNum = m_nNext++;
                m_w.addObject(nNum, pageText("/Font"));
                strKids += ref(nNum) + " ";
                nPages += 1;
                break;
            }
            case 7: { // "Kids" that is no array
                uint32_t nNum = m_nNext++;
                m_w.addObject(nNum, "<< /Type /Pages /Kids 5 /Count " + std::to_string(pick(3)) + " >>");
                strKids += ref(nNum) + " ";
                break;
            }
            case 8: // a direct node
                strKids += "<< /Type /Pages /Kids [" + page() + " " + pageText() + "] /Count 2 >> ";
                nPages += 2;
                break;
            case 9: { // an indirect "Type"
                uint32_t nNum = m_nNext++;
                m_w.addObject(nNum, "<< /Type " + ref(kIntObject) + " /Mark " + std::to_string(m_nMark++) + " >>");
                strKids += ref(nNum) + " ";
                nPages += 1;
                break;
            }
            case 10: // an empty node
                strKids += "<< /Kids [] /Count 0 >> ";
                break;
            default:
                strKids += page() + " ";
                nPages += 1;
                break;
            }
        }
        m_w.addObject(nNum, "<< /Type /Pages /Kids [" + strKids + "] " + countText(nPages) + " >>");
        return nPages;
    }

    // Mostly the true total; else one that lies, or none that can be read.
    std::string countText(int64_t nPages)
    {
        // One lie in a chain of a few hundred nodes already hides most pages.
        int nOdds = m_nShape == DEEP ? 400 : m_nShape == ANY ? 3 : 8;
        if (pick(nOdds) != 0)
            return "/Count " + std::to_string(nPages);
        switch (pick(9)) {
        case 0:
            return "/Count " + std::to_string(nPages + 1 + pick(3));
        case 1:
            return "/Count " + std::to_string(std::max<int64_t>(0, nPages - 1 - pick(3)));
        case 2:
            return "/Count 0";
        case 3:
            return "/Count -3";
        case 4:
            return pick(4) == 0 ? "/Count 2147483647" : "/Count " + std::to_string(nPages * 2);
        case 5:
            return "/Count /Two";
        case 6:
            return "/Count " + ref(kIntObject);
        case 7:
            return "";
        default:
            return "/Count " + std::to_string(nPages);
        }
    }

    static const uint32_t kIntObject = 3;

    std::mt19937 m_rng;
    SHAPE m_nShape;
    int m_nMaxDepth;
    PD_PDF_WRITER m_w;
    uint32_t m_nNext = 4;
    int m_nMark = 0;
    std::vector<uint32_t> m_nodes;
};

struct OpenDoc {
    explicit OpenDoc(const char* szPath) : doc(new PD_DOC) { nRead = doc->StartRead(szPath); }
    CPD_OBJ* root() const { return doc->m_pPages ? doc->m_pPages->pValue : nullptr; }
    std::unique_ptr<PD_DOC> doc;
    int32_t nRead;
};

// Which objects each document has loaded: the index must load what the walk
// from the root loads, no more (a lookup could then fail where it did not)
// and no less. A page the index loaded may have been unloaded since: it was
// loaded all the same.
std::string loadedObjects(const PD_DOC& doc, uint32_t nObjects)
{
    std::string strLoaded;
    for (uint32_t n = 1; n < nObjects; ++n) {
        const PD_CACHE_NODE* pNode = doc.findNode(n, 0);
        strLoaded += pNode && pNode->wasLoaded() ? '1' : '0';
    }
    return strLoaded;
}

// Every index of the tree (a sample of a huge total) in turn forwards, then
// backwards, then at random, and a few beyond the total.
std::vector<uint32_t> indicesFor(uint32_t nTotal, std::mt19937& rng)
{
    std::vector<uint32_t> forward;
    if (nTotal <= 2000) {
        for (uint32_t i = 0; i < nTotal; ++i)
            forward.push_back(i);
    } else {
        for (uint32_t i = 0; i < 300; ++i) {
            forward.push_back(i);
            forward.push_back(nTotal - 300 + i);
        }
        std::sort(forward.begin(), forward.end());
    }
    std::vector<uint32_t> all = forward;
    all.insert(all.end(), forward.rbegin(), forward.rend());
    std::vector<uint32_t> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    all.insert(all.end(), shuffled.begin(), shuffled.end());
    for (uint32_t nBeyond : {nTotal, nTotal + 1, 0xFFFFFFFFu})
        all.push_back(nBeyond);
    return all;
}

void compareOnTree(uint32_t nSeed, PD_TREE_MAKER::SHAPE nShape, int* pAnswered, int* pFailed)
{
    PD_TREE_MAKER maker(nSeed, nShape);
    PD_TEMP_PDF file(maker.build());
    OpenDoc walked(file.path()), indexed(file.path());
    ASSERT_EQ(PD_DOC::READ_OK, walked.nRead);
    ASSERT_EQ(PD_DOC::READ_OK, indexed.nRead);
    // A root without a readable total fails every lookup: a few are tried.
    uint32_t nTotal = 0;
    try {
        nTotal = CPD_PAGE_TREE::getCount(walked.root());
    } catch (int) {
    }
    std::mt19937 rng(nSeed);
    CPD_PAGE_INDEX index;
    for (uint32_t nIndex : indicesFor(nTotal, rng)) {
        std::string strWalked = outcome([&] { return referenceGetPage(walked.root(), nIndex); });
        std::string strIndexed = outcome([&] { return index.getPage(indexed.root(), nIndex); });
        ASSERT_EQ(strWalked, strIndexed) << "seed " << nSeed << " shape " << nShape << " index " << nIndex
                                         << " of " << nTotal;
        ASSERT_EQ(loadedObjects(*walked.doc, maker.objectCount()), loadedObjects(*indexed.doc, maker.objectCount()))
            << "seed " << nSeed << " shape " << nShape << " index " << nIndex;
        ++*(strWalked.compare(0, 5, "throw") == 0 ? pFailed : pAnswered);
    }
}

} // namespace

TEST(PageIndex, AgreesWithTheWalkFromTheRootOnGeneratedTrees)
{
    const PD_TREE_MAKER::SHAPE shapes[] = {PD_TREE_MAKER::FLAT, PD_TREE_MAKER::DEEP, PD_TREE_MAKER::UNBALANCED,
                                           PD_TREE_MAKER::ANY};
    for (PD_TREE_MAKER::SHAPE nShape : shapes) {
        int nAnswered = 0, nFailed = 0;
        for (uint32_t nSeed = 1; nSeed <= 60; ++nSeed) {
            compareOnTree(nSeed, nShape, &nAnswered, &nFailed);
            if (HasFatalFailure())
                return;
        }
        // The trees must exercise both outcomes, or the comparison proves little.
        EXPECT_GT(nAnswered, 100) << "shape " << nShape;
        EXPECT_GT(nFailed, 100) << "shape " << nShape;
    }
}

TEST(PageIndex, StopsAtTheSameDepthAsTheWalk)
{
    // A chain of n nodes holds its page in the node at depth n - 1.
    const int nMax = CPD_PAGE_TREE::MAX_DEPTH;
    for (int nDepth : {nMax - 1, nMax, nMax + 1}) {
        PD_TEMP_PDF file(pd_fixtures::deepDocument(nDepth));
        OpenDoc walked(file.path()), indexed(file.path());
        CPD_PAGE_INDEX index;
        std::string strWalked = outcome([&] { return referenceGetPage(walked.root(), 0); });
        EXPECT_EQ(nDepth <= nMax ? "ref " + std::to_string(2 + nDepth) + " 0" : "throw int 0",
                  strWalked)
            << nDepth;
        EXPECT_EQ(strWalked, outcome([&] { return index.getPage(indexed.root(), 0); })) << nDepth;
    }
}

TEST(PageIndex, ANodeAmongItsOwnKidsAddsNoPages)
{
    // Object 2 is the root; 3 and 4 are pages. Such a kid was walked into
    // again: the root of the first case counted two pages that were one, and
    // a node listing itself last was descended into until the depth bound.
    struct Case {
        const char* szTree;        // objects 2 and 5
        uint32_t nTotal;
        std::vector<std::string> pages; // outcome of each index, one beyond the total
    };
    const Case cases[] = {
        {"2 [2 0 R 3 0 R] 2", 1, {"ref 3 0", "throw int 0"}},
        {"2 [3 0 R 2 0 R 4 0 R] 3", 2, {"ref 3 0", "ref 4 0", "throw int 0"}},
        {"2 [2 0 R] 1", 0, {"throw int 0"}},
        {"2 [5 0 R] 1|5 [3 0 R 5 0 R] 1", 1, {"ref 3 0", "throw int 0"}},
        {"2 [5 0 R 4 0 R] 2|5 [5 0 R 3 0 R] 1", 2, {"ref 3 0", "ref 4 0", "throw int 0"}},
    };
    for (const Case& c : cases) {
        PD_PDF_WRITER w;
        w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string strTree = c.szTree;
        for (size_t nStart = 0; nStart < strTree.size();) {
            size_t nEnd = std::min(strTree.find('|', nStart), strTree.size());
            std::string strNode = strTree.substr(nStart, nEnd - nStart);
            size_t nOpen = strNode.find('['), nClose = strNode.find(']');
            w.addObject(std::stoi(strNode), "<< /Type /Pages /Kids " + strNode.substr(nOpen, nClose - nOpen + 1) +
                                                " /Count " + strNode.substr(nClose + 2) + " >>");
            nStart = nEnd + 1;
        }
        w.addObject(3, "<< /Type /Page /Parent 2 0 R >>");
        w.addObject(4, "<< /Type /Page /Parent 2 0 R >>");
        w.setTrailer("/Root 1 0 R");
        PD_TEMP_PDF file(w.build());
        OpenDoc walked(file.path()), indexed(file.path()), counted(file.path());
        EXPECT_EQ(c.nTotal, counted.doc->getPageCount()) << c.szTree;
        CPD_PAGE_INDEX index;
        for (uint32_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(c.pages[i], outcome([&] { return referenceGetPage(walked.root(), i); })) << c.szTree << " " << i;
            EXPECT_EQ(c.pages[i], outcome([&] { return CPD_PAGE_TREE::getPage(walked.root(), i); })) << c.szTree;
            EXPECT_EQ(c.pages[i], outcome([&] { return index.getPage(indexed.root(), i); })) << c.szTree << " " << i;
        }
        EXPECT_EQ(c.pages[0], outcome([&] { return index.getPage(indexed.root(), 0); })) << c.szTree;
    }
}

TEST(PageIndex, APageThatBecomesAFontFailsTheLaterWalksAsBefore)
{
    // Object 4, a kid without "Kids", counts as a page, and it is the font
    // of page 0 as well: once the font is made it stands in the cache in the
    // dictionary's place, and every walk that passes it fails.
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> >>");
    w.addObject(4, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                   "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] >>");
    w.addObject(5, "<< /Type /Page /Parent 2 0 R >>");
    w.setTrailer("/Root 1 0 R");
    PD_TEMP_PDF file(w.build());
    OpenDoc walked(file.path()), indexed(file.path());
    CPD_PAGE_INDEX index;
    const char* aszBefore[3] = {"ref 3 0", "ref 4 0", "ref 5 0"};
    const char* aszAfter[3] = {"throw int 0", "throw int 0", "ref 5 0"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(aszBefore[i], outcome([&] { return referenceGetPage(walked.root(), i); })) << i;
        EXPECT_EQ(aszBefore[i], outcome([&] { return index.getPage(indexed.root(), i); })) << i;
    }
    CPD_NAME fontName("F1");
    for (OpenDoc* pDoc : {&walked, &indexed}) {
        CPD_OBJ* pFont = CPD_PAGE_RESOURCES::getFont(referenceGetPage(pDoc->root(), 0), &fontName);
        ASSERT_NE(nullptr, pFont);
        ASSERT_EQ(PD_KIND_FONT, pFont->resolve()->kind());
    }
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(aszAfter[i], outcome([&] { return referenceGetPage(walked.root(), i); })) << i;
        EXPECT_EQ(aszAfter[i], outcome([&] { return index.getPage(indexed.root(), i); })) << i;
    }
}
