/*
 * Builds small PDFs in memory with PD_PDF_WRITER, opens them through OPENED_FILE and checks how
 * the object cache finds, loads, repairs, replaces and drops objects. A test first has
 * readCrossReferences fill the cache with recorded nodes; get then loads an object from its node
 * when it is asked for. Several tests spoil a table offset or patch the finished bytes, so that
 * loading has to fall back on searching the file. The last part covers volatile objects, which
 * trimVolatile may unload again after a PD_VOLATILE_SCOPE has ended.
 */
#include <gtest/gtest.h>

#include <string>

#include "filters/pd_stream.h"
#include "file_fixture.h"

namespace {

// The numbers 5 and 1029 differ by 1024, which puts both nodes in one bucket. Object 5 is asked
// for again after 1029, so a lookup that reordered the bucket must not have lost it.
TEST(Cache, ObjectsSharingABucketAreBothFound)
{
    PD_PDF_WRITER w;
    w.addObject(5, "(five)");
    w.addObject(1029, "(ten twenty-nine)");
    w.setTrailer("/Root 5 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_STREQ("five", getAs<CPD_STRING>(f.get(5))->text());
    EXPECT_STREQ("ten twenty-nine", getAs<CPD_STRING>(f.get(1029))->text());
    EXPECT_STREQ("five", getAs<CPD_STRING>(f.get(5))->text());
}

// A node is found by number and generation together: the update adds generation 1 of object 7
// beside generation 0 instead of hiding it. A generation that neither part holds, here 2, throws
// an int.
TEST(Cache, GenerationsAreDistinct)
{
    PD_PDF_WRITER w;
    w.addObject(1, "(catalog)");
    w.addObject(7, "(gen zero)");
    w.beginUpdate();
    w.addObject(7, "(gen one)", 1);
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_STREQ("gen zero", getAs<CPD_STRING>(f.get(7, 0))->text());
    EXPECT_STREQ("gen one", getAs<CPD_STRING>(f.get(7, 1))->text());
    EXPECT_THROW(f.get(7, 2), int);
}

// Objects 3 and 1027 share a bucket, whose front is the node looked up last. Getting 1027
// therefore pushes 3 back, and getting 3 restores it. The unchanged pointer shows that the second
// get returned the loaded object instead of reading it again.
TEST(Cache, LookupMovesToFrontAndLoadsOnce)
{
    PD_PDF_WRITER w;
    w.addObject(3, "[1 2 3]");
    w.addObject(1027, "(other)");
    w.setTrailer("/Root 3 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_OBJ** pp1 = f.cache().lookup(3, 0);
    CPD_OBJ* pFirst = *pp1;
    f.get(1027);
    EXPECT_EQ(f.cache().findNode(1027, 0), f.cache().bucketFront(3));
    EXPECT_EQ(pFirst, f.get(3));
    EXPECT_EQ(f.cache().findNode(3, 0), f.cache().bucketFront(3));
}

// With a space as line end, object 1 is written as "1 0 obj 42 endobj", 17 bytes, so nEnd must be
// its offset plus 17: right behind the keyword and before the separator.
TEST(Cache, EndLiesAfterEndobj)
{
    PD_PDF_WRITER w;
    w.setLineEnd(" ");
    w.addObject(1, "42");
    w.addObject(2, "(no keyword after me)");
    w.setTrailer("/Root 1 0 R");
    std::string strBytes = w.build();
    OPENED_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_EQ(42, getInt(f.get(1)));
    uint32_t nEnd = f.cache().findNode(1, 0)->nEnd;
    EXPECT_EQ(w.offsetOf(1) + std::string("1 0 obj 42 endobj").size(), nEnd);
}

// The table places object 3 ten bytes too early, where no such object starts. The failed load
// makes the cache scan the file, and the node's nOffset is corrected to the real position as well.
TEST(Cache, WrongOffsetTriggersTheRescan)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    w.addObject(3, "(three)");
    w.shiftOffset(3, -10);
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_STREQ("three", getAs<CPD_STRING>(f.get(3))->text());
    EXPECT_EQ(w.offsetOf(3), f.cache().findNode(3, 0)->nOffset);
    // The rescan loaded everything it passed.
    EXPECT_EQ(PD_CACHE_NODE::STATE_LOADED, f.cache().findNode(2, 0)->bState);
}

// The table leads to the second copy of object 1, and only the offset of object 2 is wrong. Object
// 1 has to be loaded first, because the point is what the scan for object 2 does to a pointer
// already given out.
TEST(Cache, RescanKeepsObjectsAlreadyHandedOut)
{
    PD_PDF_WRITER w;
    w.addObject(1, "(first copy)");
    w.addObject(2, "(two)");
    w.addObject(1, "(second copy)");   // a later copy of object 1 in the same part
    w.shiftOffset(2, 5);
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_OBJ* pOne = f.get(1);
    EXPECT_STREQ("second copy", getAs<CPD_STRING>(pOne)->text());
    EXPECT_STREQ("two", getAs<CPD_STRING>(f.get(2))->text());
    // The rescan for object 2 passed the other copy of object 1 but kept the
    // loaded one, which a caller may still hold.
    EXPECT_EQ(pOne, f.get(1));
    EXPECT_STREQ("second copy", getAs<CPD_STRING>(pOne)->text());
}

// The table names object 2 alone, so 3 and 4 have no entry and are found by reading on from the
// parser's position. The order of the gets matters: each one leaves the position in front of the
// next object.
TEST(Cache, ForwardSearchFindsAnObjectWithoutEntry)
{
    PD_PDF_WRITER w;
    w.addObject(1, "(one)");
    w.addObject(2, "(two)");
    w.addObject(3, "(three)");
    w.addObject(4, "(four)");
    w.setTrailer("/Root 1 0 R");
    std::string strTable = "xref\n0 3\n0000000000 65535 f \n" + std::string() ;
    std::string strProbe = w.build();
    char acLine[64];
    std::snprintf(acLine, sizeof acLine, "%010llu 00000 n \n", (unsigned long long)w.offsetOf(2));
    // The subsection "2 1" starts at number 2 and holds one entry, the line built above from the
    // real offset of object 2.
    strTable = "xref\n2 1\n" + std::string(acLine) + "trailer\n<< /Root 2 0 R >>\n";
    w.setXrefTextOverride(strTable);
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    EXPECT_STREQ("two", getAs<CPD_STRING>(f.get(2))->text()); // the position is now after object 2
    EXPECT_STREQ("three", getAs<CPD_STRING>(f.get(3))->text());
    EXPECT_STREQ("four", getAs<CPD_STRING>(f.get(4))->text());
    // Object 1 lies only before the position and no rescan recorded it.
    f.parser().seek(static_cast<uint32_t>(w.offsetOf(4)));
    EXPECT_THROW(f.get(1), int);
}

// Covers three kinds of loop: a dictionary key, array elements and a stream length that refer to
// their own object. The first two resolve to the very object already loaded.
TEST(Cache, SelfReferencingObjectsNeitherHangNorLeak)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Self 1 0 R >>");
    w.addObject(2, "[2 0 R 2 0 R]");
    w.addStream(3, "/Foo 1", "abc", 0);
    w.setTrailer("/Root 1 0 R");
    std::string strBytes = w.build();
    // Object 3's Length is its own reference.
    size_t nAt = strBytes.find("/Length 0", w.offsetOf(3));
    ASSERT_NE(std::string::npos, nAt);
    strBytes.replace(nAt, 9, "/Length 3 0 R");
    PD_PDF_WRITER probe = w; // offsets shift by 4 after object 3 only: the table stays right for 1..3
    OPENED_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_DICT* pCatalog = getAs<CPD_DICT>(f.get(1));
    EXPECT_EQ(pCatalog, getAs<CPD_DICT>(pCatalog->getKey("Self")));
    CPD_ARRAY* pArray = getAs<CPD_ARRAY>(f.get(2));
    EXPECT_EQ(pArray, pArray->at(0)->resolve());
    // The length is needed while object 3 is still being loaded, and it asks for object 3 again,
    // so this get has to end in a throw instead of recursing.
    EXPECT_THROW(f.get(3), int);
    // Unloading a self-referencing array takes it out once and stops.
    CPD_REF ref(&f.cache(), 2, 0);
    ref.unload();
    EXPECT_EQ(PD_CACHE_NODE::STATE_RECORDED, f.cache().findNode(2, 0)->bState);
    EXPECT_EQ(PD_KIND_ARRAY, f.get(2)->kind());
}

// Object 1 refers to itself and to 2, and 2 refers back to 1 and on to 3. The unload runs on
// object 1 itself, so following the loop back must not delete it in the middle of its own call.
TEST(Cache, UnloadOfAnObjectThatReachesItselfKeepsItAlive)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Me 1 0 R /Other 2 0 R >>");
    w.addObject(2, "[1 0 R 3 0 R]");
    w.addObject(3, "(leaf)");
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_DICT* pOne = getAs<CPD_DICT>(f.get(1));
    // Loads objects 2 and 3 first; otherwise their RECORDED state below would prove nothing about
    // the unload.
    getAs<CPD_ARRAY>(pOne->getKey("Other"))->at(1)->resolve();
    // Unloading object 1 in place drops what it reaches, not itself.
    pOne->unload();
    EXPECT_EQ(PD_CACHE_NODE::STATE_LOADED, f.cache().findNode(1, 0)->bState);
    EXPECT_EQ(PD_CACHE_NODE::STATE_RECORDED, f.cache().findNode(2, 0)->bState);
    EXPECT_EQ(PD_CACHE_NODE::STATE_RECORDED, f.cache().findNode(3, 0)->bState);
    EXPECT_EQ(pOne, f.get(1));
    EXPECT_STREQ("leaf", getAs<CPD_STRING>(f.get(3))->text());
}

// The stream's length lies in an object behind it, so loading object 2 has to load object 3 on the
// way and then still find its own data.
TEST(Cache, IndirectLengthIsResolvedThroughTheCache)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog >>");
    w.addStream(2, "", "0123456789", 0);
    w.addObject(3, "10");
    w.setTrailer("/Root 1 0 R");
    std::string strBytes = w.build();
    size_t nAt = strBytes.find("/Length 0", w.offsetOf(2));
    strBytes.replace(nAt, 9, "/Length 3 0 R");
    // Object 3 moved by 4 bytes: its table offset is wrong, the rescan finds it.
    OPENED_FILE f(strBytes);
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_STREAM* pStream = getAs<CPD_STREAM>(f.get(2));
    EXPECT_EQ(10u, pStream->m_nLength);
    // "/Length 0" has 9 characters and "/Length 3 0 R" has 13, so the data starts 4 bytes later
    // than the writer recorded.
    EXPECT_EQ(w.dataOffset(2) + 4, pStream->m_nOffset);
}

// The slot for F holds a reference. The replacement goes behind it, into the cache: F stays a
// reference, and anyone asking for object 2 now gets 77. The old dictionary is handed back, and
// the caller must delete it.
TEST(Cache, ReplaceResolvedSwapsTheCachedObject)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /F 2 0 R >>");
    w.addObject(2, "<< /Type /Font >>");
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    CPD_DICT* pRoot = getAs<CPD_DICT>(f.get(1));
    CPD_OBJ* pOld = replaceResolved(pRoot->getKeySlot("F"), new CPD_INT(77));
    ASSERT_NE(nullptr, pOld);
    EXPECT_EQ(PD_KIND_DICT, pOld->kind());
    delete pOld;
    EXPECT_EQ(77, getInt(pRoot->getKey("F")));
    EXPECT_EQ(77, getInt(f.get(2)));
    EXPECT_EQ(PD_KIND_REF, pRoot->getKey("F")->kind());
}

// takeObject gives the loaded object away, so the caller deletes it and a second call finds
// nothing to take. An unknown number such as 9 gives null too, without a throw.
TEST(Cache, TakeObjectAndPurge)
{
    PD_PDF_WRITER w;
    w.addObject(1, "(one)");
    w.addObject(2, "(two)");
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    f.get(1);
    CPD_OBJ* p = f.cache().takeObject(1, 0);
    ASSERT_NE(nullptr, p);
    delete p;
    EXPECT_EQ(nullptr, f.cache().takeObject(1, 0));
    EXPECT_EQ(nullptr, f.cache().takeObject(9, 0));
    f.get(2);
    f.cache().purgeUnloaded(); // drops 0 and 1, keeps 2
    EXPECT_EQ(nullptr, f.cache().findNode(1, 0));
    ASSERT_NE(nullptr, f.cache().findNode(2, 0));
    EXPECT_EQ(1u, f.cache().nodeCount());
}

} // namespace

namespace {

// Objects 2.. hold "(object n)"; 1 is the catalog.
std::string numberedObjects(uint32_t nObjects)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog >>");
    // nObjects is an exclusive bound: 8 writes objects 1 to 7.
    for (uint32_t n = 2; n < nObjects; ++n)
        w.addObject(n, "(object " + std::to_string(n) + ")");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// One letter per object 2..: L loaded, U loaded once and unloaded since,
// - never loaded.
std::string states(PD_OBJ_CACHE& cache, uint32_t nObjects)
{
    std::string str;
    for (uint32_t n = 2; n < nObjects; ++n) {
        const PD_CACHE_NODE* pNode = cache.findNode(n, 0);
        // Needs a node for each number in the range. The loaded state is tested first, because
        // wasLoaded alone would not tell a loaded object from one unloaded since.
        str += pNode->bState == PD_CACHE_NODE::STATE_LOADED ? 'L' : (pNode->wasLoaded() ? 'U' : '-');
    }
    return str;
}

} // namespace

// Objects 3 to 6 become volatile by being loaded inside the scope. Object 2 was loaded before it,
// and the get inside does not change that. With two kept, the trim unloads 3 and 4, the oldest,
// and leaves 5 and 6; object 7 was never asked for.
TEST(CacheVolatile, WhatAScopeLoadedGoesOldestFirstAndLoadsAgain)
{
    OPENED_FILE f(numberedObjects(8));
    ASSERT_EQ(0, f.cache().readCrossReferences());
    f.cache().setVolatileKept(2);
    f.get(2); // outside any scope: kept
    {
        PD_VOLATILE_SCOPE scope(f.cache());
        for (uint32_t n : {3, 4, 5, 6})
            f.get(n);
        f.get(2);
    }
    f.cache().trimVolatile();
    EXPECT_EQ("LUULL-", states(f.cache(), 8));
    EXPECT_STREQ("object 3", getAs<CPD_STRING>(f.get(3))->text()) << "loaded again from the file";
    f.cache().setVolatileKept(0);
    f.cache().trimVolatile();
    EXPECT_EQ("LLUUU-", states(f.cache(), 8))
        << "3 came back outside a scope and stays; 5 and 6 go";
}

// Shows two ways out of the volatile state: object 2 is reached again after the scope, and object
// 3 is marked with keepLoaded. Even with none to be kept, the trim leaves both loaded.
TEST(CacheVolatile, ReachedOutsideAScopeOrKeptByTheCallerItStays)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog >>");
    w.addObject(2, "(object 2)");
    w.addObject(3, "(object 3)");
    w.addObject(4, "[2 0 R 3 0 R]");
    w.setTrailer("/Root 1 0 R");
    OPENED_FILE f(w.build());
    ASSERT_EQ(0, f.cache().readCrossReferences());
    f.cache().setVolatileKept(0);
    CPD_ARRAY* pArray = getAs<CPD_ARRAY>(f.get(4));
    {
        PD_VOLATILE_SCOPE scope(f.cache());
        getAs<CPD_STRING>(pArray->at(0));
        getAs<CPD_STRING>(pArray->at(1));
        PD_OBJ_CACHE::keepLoaded(pArray->at(1));
        EXPECT_TRUE(PD_OBJ_CACHE::isLoaded(pArray->at(0)));
    }
    getAs<CPD_STRING>(pArray->at(0)); // the array was read outside the scope before
    f.cache().trimVolatile();
    EXPECT_EQ("LLL", states(f.cache(), 5));

    // A reference that was never loaded, or a direct value, is no loaded object.
    CPD_INT direct(5);
    EXPECT_FALSE(PD_OBJ_CACHE::isLoaded(&direct));
    f.cache().makeVolatile(pArray->at(0));
    f.cache().trimVolatile();
    EXPECT_EQ("ULL", states(f.cache(), 5)) << "made volatile by the caller: it goes";
    EXPECT_FALSE(PD_OBJ_CACHE::isLoaded(pArray->at(0)));
    EXPECT_STREQ("object 2", getAs<CPD_STRING>(pArray->at(0))->text());
}
