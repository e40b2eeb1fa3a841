// Page-tree walks over trees built from direct objects.
#include <gtest/gtest.h>

#include <memory>

#include "content/pd_page_resources.h"
#include "doc/pd_page_tree.h"

namespace {

// Builds small page trees in memory, with no file or parser behind them, and checks which leaf a
// page index leads to and which value a page inherits. makePage stamps a leaf with a number,
// makeNode groups leaves or other nodes under a freely chosen Count, and markOf reads the stamp
// back to show where the walk ended. A test keeps just the topmost object in an ObjPtr, since the
// objects below it are handed to the dictionary or array they are put in. The expected results fit
// a walk that counts kids back from the total, which matters once a Count is wrong.
struct ObjDeleter {
    void operator()(CPD_OBJ* p) const { delete p; }
};
using ObjPtr = std::unique_ptr<CPD_OBJ, ObjDeleter>;

// A page dictionary marked with its position in the document.
CPD_DICT* makePage(int nMark)
{
    CPD_DICT* pPage = new CPD_DICT;
    pPage->insertKey("Type", new CPD_NAME("Page"));
    pPage->insertKey("Mark", new CPD_INT(nMark));
    return pPage;
}

// nCount is stored as given and not compared with kids, so a test can build totals that contradict
// the tree.
CPD_DICT* makeNode(int nCount, std::initializer_list<CPD_OBJ*> kids)
{
    CPD_DICT* pNode = new CPD_DICT;
    CPD_ARRAY* pKids = new CPD_ARRAY;
    for (CPD_OBJ* pKid : kids)
        pKids->append(pKid);
    pNode->insertKey("Type", new CPD_NAME("Pages"));
    pNode->insertKey("Kids", pKids);
    pNode->insertKey("Count", new CPD_INT(nCount));
    return pNode;
}

int markOf(CPD_OBJ* pPage)
{
    return getInt(getAs<CPD_DICT>(pPage)->getKey("Mark"));
}

} // namespace

TEST(PageTree, FlatRootGivesItsKidsInOrder)
{
    ObjPtr root(makeNode(3, {makePage(0), makePage(1), makePage(2)}));
    EXPECT_EQ(3u, CPD_PAGE_TREE::getCount(root.get()));
    EXPECT_EQ(0, markOf(CPD_PAGE_TREE::getPage(root.get(), 0)));
    EXPECT_EQ(1, markOf(CPD_PAGE_TREE::getPage(root.get(), 1)));
    EXPECT_EQ(2, markOf(CPD_PAGE_TREE::getPage(root.get(), 2)));
    EXPECT_THROW(CPD_PAGE_TREE::getPage(root.get(), 3), int);
    // The largest index would wrap to 0 if the walk added one to it, and would be -1 if taken as
    // signed.
    EXPECT_THROW(CPD_PAGE_TREE::getPage(root.get(), 0xFFFFFFFFu), int);
}

TEST(PageTree, DescentFollowsTheCountTotals)
{
    // [ node(2: p0 p1), p2, node(3: p3, node(2: p4 p5)) ]
    ObjPtr root(makeNode(6, {makeNode(2, {makePage(0), makePage(1)}), makePage(2),
                             makeNode(3, {makePage(3), makeNode(2, {makePage(4), makePage(5)})})}));
    // Index 4, for example: the last kid holds 3 of 6 pages and so starts at 3, its inner node
    // starts at 6 - 2 = 4, and p4 is the first page in there.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i, markOf(CPD_PAGE_TREE::getPage(root.get(), i))) << "index " << i;
    EXPECT_THROW(CPD_PAGE_TREE::getPage(root.get(), 6), int);
}

TEST(PageTree, TheWalkTrustsCountAndNotType)
{
    // A kid typed "Pages" without "Kids" is still a page; a kid whose Count
    // understates its pages hides the extra ones.
    CPD_DICT* pOddPage = makePage(7);
    pOddPage->insertKey("Type", new CPD_NAME("Pages"));
    ObjPtr root(makeNode(3, {makeNode(1, {makePage(0), makePage(1)}), pOddPage, makePage(2)}));
    // The first node claims one page but holds two. Counted from its end, p1 takes index 0 and p0
    // falls before the start, so p0 is the page that no index reaches.
    EXPECT_EQ(1, markOf(CPD_PAGE_TREE::getPage(root.get(), 0)));
    EXPECT_EQ(7, markOf(CPD_PAGE_TREE::getPage(root.get(), 1)));
    EXPECT_EQ(2, markOf(CPD_PAGE_TREE::getPage(root.get(), 2)));
}

TEST(PageTree, TotalsThatLeadNowhereThrow)
{
    // The ObjPtr makes a Case impossible to copy, which is why the loop below takes each one by
    // reference.
    struct Case {
        const char* szWhat;
        ObjPtr root;
    };
    // All cases ask for index 0. With Count 5 and two kids, the kids stand at 3 and 4, so index 0
    // lies before the first of them. In the third case index 0 falls on the integer, while index 1
    // would be a proper page.
    Case cases[] = {
        {"root count beyond its kids", ObjPtr(makeNode(5, {makePage(0), makePage(1)}))},
        {"root without Kids", ObjPtr([] {
             CPD_DICT* p = new CPD_DICT;
             p->insertKey("Count", new CPD_INT(2));
             return p;
         }())},
        {"kid that is no dictionary", ObjPtr(makeNode(2, {new CPD_INT(4), makePage(1)}))},
        {"node kid without integer Count", ObjPtr([] {
             CPD_DICT* pNode = makeNode(1, {makePage(0)});
             // takeKey removes the entry and passes the object to the caller, who has to delete
             // it.
             delete pNode->takeKey("Count");
             pNode->insertKey("Count", new CPD_NAME("one"));
             return makeNode(1, {pNode});
         }())},
    };
    for (Case& c : cases)
        EXPECT_THROW(CPD_PAGE_TREE::getPage(c.root.get(), 0), int) << c.szWhat;
}

TEST(PageTree, HugeAndNegativeCountsNeitherLoopNorAllocate)
{
    ObjPtr huge(makeNode(0x7FFFFFFF, {makePage(0)}));
    EXPECT_EQ(0x7FFFFFFFu, CPD_PAGE_TREE::getCount(huge.get()));
    // The only kid starts at 0x7FFFFFFF - 1 = 0x7FFFFFFE, so index 0 belongs to no kid.
    EXPECT_THROW(CPD_PAGE_TREE::getPage(huge.get(), 0), int);
    // The totals are trusted: the one kid stands at the last index.
    EXPECT_EQ(0, markOf(CPD_PAGE_TREE::getPage(huge.get(), 0x7FFFFFFE)));

    ObjPtr negative(makeNode(-3, {makePage(0)}));
    // A negative Count reads as 0 rather than as a huge unsigned number, which leaves even index 0
    // out of range.
    EXPECT_EQ(0u, CPD_PAGE_TREE::getCount(negative.get()));
    EXPECT_THROW(CPD_PAGE_TREE::getPage(negative.get(), 0), int);
}

TEST(PageTree, InheritedValuesComeFromTheNearestAncestor)
{
    CPD_DICT* pGrand = new CPD_DICT;
    pGrand->insertKey("Rotate", new CPD_INT(90));
    pGrand->insertKey("MediaBox", new CPD_NAME("grand"));
    CPD_DICT* pParent = new CPD_DICT;
    pParent->insertKey("MediaBox", new CPD_NAME("parent"));
    // Parent is a direct object here, so ownership runs upwards: the page holds its parent and the
    // parent holds pGrand. Deleting the page is therefore enough.
    pParent->insertKey("Parent", pGrand);
    CPD_DICT* pPage = makePage(0);
    pPage->insertKey("Parent", pParent);
    ObjPtr page(pPage);

    // MediaBox is set on both ancestors and the closer one wins; Rotate is found only two levels
    // up.
    EXPECT_TRUE(getAs<CPD_NAME>(CPD_PAGE_RESOURCES::getInherited(pPage, "MediaBox"))->equalsText("parent"));
    EXPECT_EQ(90, getInt(CPD_PAGE_RESOURCES::getInherited(pPage, "Rotate")));
    EXPECT_EQ(pParent, CPD_PAGE_RESOURCES::getParent(pPage));
    EXPECT_EQ(nullptr, CPD_PAGE_RESOURCES::getParent(pGrand));
    // CropBox has no default to fall back on, unlike Resources and Rotate in the next test.
    EXPECT_EQ(nullptr, CPD_PAGE_RESOURCES::getInherited(pPage, "CropBox"));
}

TEST(PageTree, MissingResourcesAndRotateGetTheSharedDefaults)
{
    ObjPtr page(makePage(0));
    // The result may be the shared default, so a caller must neither delete nor change it.
    CPD_OBJ* pResources = CPD_PAGE_RESOURCES::getInherited(page.get(), "Resources");
    ASSERT_NE(nullptr, pResources);
    ASSERT_EQ(PD_KIND_DICT, pResources->kind());
    EXPECT_EQ(0u, static_cast<CPD_DICT*>(pResources)->entryCount());
    EXPECT_EQ(0, getInt(CPD_PAGE_RESOURCES::getInherited(page.get(), "Rotate")));
    // Process-wide: the same objects every time, for every document.
    EXPECT_EQ(pResources, CPD_PAGE_RESOURCES::getInherited(nullptr, "Resources"));
    EXPECT_EQ(CPD_PAGE_RESOURCES::defaultRotate(), CPD_PAGE_RESOURCES::getInherited(page.get(), "Rotate"));
}
