/*
 * Builds PDF objects by hand, without a parser, and checks how they are stored, found, compared
 * and freed. Dictionaries, arrays and owning lists take over what is put into them, so a test
 * deletes only what it has taken, replaced or detached. Enumeration order follows from the hash
 * buckets, which is why bucket numbers and insertion order are both pinned down. Each class
 * allocates from a pool shared by the whole process, so those tests compare live counts before and
 * after. Object access fails by throwing an int, list growth by throwing a uint32_t.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "objects/pd_obj.h"

namespace {

// Copies each key by its length, so a NUL inside a key survives, and keeps the order in which
// keyList gives them.
std::vector<std::string> keysInOrder(const CPD_DICT& dict)
{
    std::vector<std::string> keys;
    PD_COUNTED_LIST* pList = dict.keyList();
    for (uint32_t i = 0; i < pList->nCount; ++i) {
        CPD_NAME* pName = static_cast<CPD_NAME*>(pList->ppItems[i]);
        keys.emplace_back(pName->text(), pName->length());
    }
    // The caller has to release the list. The texts are already copied, so nothing returned points
    // into it.
    PD_COUNTED_LIST::release(pList);
    return keys;
}

TEST(DictHash, KnownKeysLandInTheirBuckets)
{
    // Exact numbers matter here because enumeration walks the buckets: a changed hash would
    // reorder every listing. "Length" and "Pages" collide on purpose, which the enumeration test
    // relies on.
    struct Case {
        const char* szKey;
        int nBucket;
    } cases[] = {{"Type", 10}, {"Font", 12}, {"Kids", 6}, {"Count", 14}, {"Length", 15}, {"Pages", 15}};
    for (const Case& c : cases)
        EXPECT_EQ(c.nBucket, CPD_DICT::dictHash(c.szKey, static_cast<uint32_t>(std::strlen(c.szKey))))
            << c.szKey;
}

TEST(DictHash, StopsAtTheFirstNul)
{
    // The four bytes from the NUL onward do not count. Keys that differ only there share a bucket
    // and must be told apart by comparison.
    EXPECT_EQ(CPD_DICT::dictHash("Type", 4), CPD_DICT::dictHash("Type\0xyz", 8));
}

TEST(Dict, DuplicateKeysFirstInsertedWinsAndBothCount)
{
    CPD_DICT dict;
    // The first entry stays at the head and later ones go in right behind it, so the bucket reads
    // 1, 3, 2 after the three inserts.
    dict.insertKey("K", new CPD_INT(1));
    dict.insertKey("K", new CPD_INT(2));
    dict.insertKey("K", new CPD_INT(3));
    EXPECT_EQ(3u, dict.entryCount());
    EXPECT_EQ(1, getInt(dict.getKey("K")));
    // takeKey unlinks only the first match and hands it to the caller, who has to delete it.
    CPD_OBJ* pTaken = dict.takeKey("K");
    EXPECT_EQ(1, getInt(pTaken));
    delete pTaken;
    // Then the newest of the rest comes first in the bucket.
    EXPECT_EQ(3, getInt(dict.getKey("K")));
    EXPECT_EQ(2u, dict.entryCount());
}

TEST(Dict, EnumerationIsBucketsDownwardFirstThenNewest)
{
    CPD_DICT dict;
    // "Length" and "Pages" share bucket 15; "Type" is in 10, "Kids" in 6.
    dict.insertKey("Kids", nullptr);
    dict.insertKey("Length", nullptr);
    dict.insertKey("Type", nullptr);
    dict.insertKey("Pages", nullptr);
    dict.insertKey("Length", new CPD_INT(7));
    // Bucket 15 grows from Length to Length, Pages, and then the second Length goes in behind the
    // head: Length, Length, Pages. Buckets 10 and 6 follow.
    std::vector<std::string> expected = {"Length", "Length", "Pages", "Type", "Kids"};
    EXPECT_EQ(expected, keysInOrder(dict));
    // The second "Length" is the newest, so it comes right after the first.
    std::vector<CPD_OBJ*> values;
    // The keys alone cannot tell the two "Length" entries apart; their values, null and 7, can.
    dict.forEach([&](PD_DICT_ENTRY* p) { values.push_back(p->pValue); });
    ASSERT_EQ(5u, values.size());
    EXPECT_EQ(nullptr, values[0]);
    ASSERT_NE(nullptr, values[1]);
    EXPECT_EQ(7, getInt(values[1]));
}

TEST(Dict, KeysCompareByLengthAndEveryByte)
{
    CPD_DICT dict;
    // The hash stops at the NUL, so "A", "A\0B" and "A\0C" meet in one bucket. Length rules out
    // the first and the last byte the third.
    dict.insertKey(new CPD_NAME("A\0B", 3), new CPD_INT(1));
    EXPECT_EQ(nullptr, dict.getKey("A"));
    EXPECT_EQ(nullptr, dict.getKey("A\0C", 3));
    ASSERT_NE(nullptr, dict.getKey("A\0B", 3));
    EXPECT_EQ(nullptr, dict.takeKey("Missing"));
    // getKey gives null for a stored null as well as for a missing key, so hasKey is the way to
    // ask whether a key is present.
    EXPECT_FALSE(dict.hasKey("Missing"));
}

TEST(Dict, EmptyDictionaryHasNoEntries)
{
    CPD_DICT dict;
    EXPECT_EQ(0u, dict.entryCount());
    EXPECT_EQ(nullptr, dict.getKey("Type"));
    // Even an empty dictionary gives a list object, with a count of zero, and it has to be
    // released like any other.
    PD_COUNTED_LIST* pList = dict.keyList();
    EXPECT_EQ(0u, pList->nCount);
    PD_COUNTED_LIST::release(pList);
}

TEST(String, EmbeddedNulKeepsLengthAndTextCompareStopsThere)
{
    CPD_STRING s("ab\0cd", 5);
    EXPECT_EQ(5u, s.length());
    EXPECT_EQ(0, s.data()[5]); // the uncounted terminator
    // equalsText treats the string as C text and sees only "ab", whereas equals goes by length and
    // all five bytes.
    EXPECT_TRUE(s.equalsText("ab"));
    EXPECT_FALSE(s.equalsText("abcd"));
    CPD_STRING same("ab\0cd", 5), other("ab\0ce", 5), shorter("ab", 2);
    EXPECT_TRUE(s.equals(&same));
    EXPECT_FALSE(s.equals(&other));
    EXPECT_FALSE(s.equals(&shorter));
}

TEST(String, EveryLengthKeepsItsBytesAndTheNulAfterThem)
{
    // Short texts are held in the object, longer ones apart: both sides of
    // the boundary, with NULs inside, written to in place as decryption does.
    for (uint32_t n = 0; n <= 40; ++n) {
        // Positions 3, 10, 17 and so on are NUL, so a copy that stopped at a NUL would be caught
        // from length 5 on.
        std::string strBytes;
        for (uint32_t i = 0; i < n; ++i)
            strBytes += char(i % 7 == 3 ? 0 : 'a' + i % 26);
        for (bool bName : {false, true}) {
            std::unique_ptr<CPD_STRING> p(bName ? new CPD_NAME(strBytes.data(), n) : new CPD_STRING(strBytes.data(), n));
            ASSERT_EQ(n, p->length());
            EXPECT_EQ(0, std::memcmp(p->data(), strBytes.data(), n)) << n;
            EXPECT_EQ(0, p->data()[n]) << n;
            EXPECT_TRUE(p->equals(strBytes.data(), n)) << n;
            CPD_STRING same(strBytes.data(), n);
            EXPECT_TRUE(p->equals(&same)) << n;
            // XOR with a nonzero value changes every counted byte but not the terminator. An empty
            // string has nothing to change and stays equal, hence the n > 0 below.
            for (uint32_t i = 0; i < n; ++i)
                p->data()[i] ^= 0x5A;
            EXPECT_FALSE(n > 0 && p->equals(&same)) << n;
            EXPECT_EQ(0, p->data()[n]) << n;
        }
        // This constructor measures the text up to its NUL, so the bytes used here contain none.
        CPD_STRING text(std::string(n, 'x').c_str());
        EXPECT_EQ(n, text.length());
        EXPECT_TRUE(text.equalsText(std::string(n, 'x').c_str()));
    }
}

TEST(Array, KeepsNullsAndUnloadSkipsThem)
{
    CPD_ARRAY array;
    array.append(nullptr);
    array.append(new CPD_INT(4));
    array.append(nullptr);
    EXPECT_EQ(3u, array.count());
    EXPECT_EQ(nullptr, array.at(0));
    EXPECT_EQ(4, getInt(array.at(1)));
    // An index past the end gives null, just like a stored null. Only count() tells the two apart.
    EXPECT_EQ(nullptr, array.at(99));
    array.unload(); // must not touch the nulls
}

TEST(Array, GetRectReadsIntegersAndReals)
{
    CPD_ARRAY array;
    array.append(new CPD_INT(0));
    array.append(new CPD_REAL(-1.5));
    array.append(new CPD_INT(612));
    array.append(new CPD_REAL(792.25));
    // getRect looks at the first four elements only, so a fifth of the wrong kind does no harm.
    array.append(new CPD_NAME("ignored"));
    double ad[4];
    array.getRect(ad);
    EXPECT_EQ(0.0, ad[0]);
    EXPECT_EQ(-1.5, ad[1]);
    EXPECT_EQ(612.0, ad[2]);
    EXPECT_EQ(792.25, ad[3]);
}

TEST(Array, GetRectFailsWithFewerThanFourNumbers)
{
    CPD_ARRAY three;
    for (int i = 0; i < 3; ++i)
        three.append(new CPD_INT(i));
    double ad[4];
    EXPECT_THROW(three.getRect(ad), int);
    // Now there are four elements but still only three numbers, so the count alone is not enough.
    three.append(new CPD_NAME("x"));
    EXPECT_THROW(three.getRect(ad), int);
}

TEST(GetAs, OtherKindOrNullThrowsZero)
{
    CPD_INT n(5);
    CPD_NAME name("N");
    EXPECT_EQ(&n, getAs<CPD_INT>(&n));
    EXPECT_EQ(&name, getAs<CPD_NAME>(&name));
    // EXPECT_THROW checks only the type, so the thrown value is caught by hand to see that it is
    // 0.
    try {
        getAs<CPD_DICT>(&n);
        FAIL() << "no exception";
    } catch (int e) {
        EXPECT_EQ(0, e);
    }
    EXPECT_THROW(getAs<CPD_INT>(nullptr), int);
    // A name is not taken for a string, nor a string for a name.
    EXPECT_THROW(getAs<CPD_STRING>(&name), int);
    // tryAs reports a wrong kind with null where getAs throws.
    EXPECT_EQ(nullptr, tryAs<CPD_REAL>(&n));
    EXPECT_EQ(5.0, getNumber(&n));
    EXPECT_THROW(getNumber(&name), int);
}

TEST(Kinds, EachClassReportsItsCode)
{
    CPD_BOOL b(true);
    CPD_INT i(1);
    CPD_REAL r(1.0);
    CPD_STRING s("s");
    CPD_NAME n("n");
    CPD_ARRAY a;
    CPD_DICT d;
    // Only the kind is asked for, so the reference needs no document to resolve in.
    CPD_REF ref(nullptr, 1, 0);
    CPD_KEYWORD k;
    // Plain numbers and not the PD_KIND constants, so that renumbering the kinds shows up here.
    EXPECT_EQ(1, b.kind());
    EXPECT_EQ(2, i.kind());
    EXPECT_EQ(3, r.kind());
    EXPECT_EQ(4, s.kind());
    EXPECT_EQ(5, n.kind());
    EXPECT_EQ(6, a.kind());
    EXPECT_EQ(7, d.kind());
    EXPECT_EQ(9, ref.kind());
    EXPECT_EQ(11, k.kind());
    EXPECT_EQ(&i, i.resolve());
}

TEST(ReplaceResolved, DirectValueIsSwapped)
{
    CPD_DICT dict;
    dict.insertKey("F", new CPD_INT(1));
    // Works on the slot inside the dictionary: the new value goes in and the old one comes back,
    // owned by the caller.
    CPD_OBJ* pOld = replaceResolved(dict.getKeySlot("F"), new CPD_INT(2));
    EXPECT_EQ(1, getInt(pOld));
    delete pOld;
    EXPECT_EQ(2, getInt(dict.getKey("F")));
}

TEST(Pool, FifthElementTakesASecondBlockOfFour)
{
    PD_POOL pool(16);
    std::vector<void*> taken;
    // These four takes fill the first block; the fifth opens a second one with three elements to
    // spare.
    for (int i = 0; i < 4; ++i)
        taken.push_back(pool.take());
    EXPECT_EQ(1u, pool.blockCount());
    taken.push_back(pool.take());
    EXPECT_EQ(2u, pool.blockCount());
    // Freed elements are reused before any new block.
    pool.give(taken.back());
    taken.pop_back();
    pool.give(taken.back());
    taken.pop_back();
    // Five free now: three never used in the second block and the two given back.
    for (int i = 0; i < 5; ++i)
        taken.push_back(pool.take());
    EXPECT_EQ(2u, pool.blockCount());
    // All eight elements of the two blocks are out, so the ninth needs a third block.
    taken.push_back(pool.take());
    EXPECT_EQ(3u, pool.blockCount());
    for (void* p : taken)
        pool.give(p);
    EXPECT_EQ(0u, pool.liveCount());
}

TEST(Pool, EmptyPoolKeepsABoundedReserve)
{
    PD_POOL pool(16);
    // Enough takes, at four elements a block, to fill three times as many blocks as the pool keeps
    // in reserve.
    const uint32_t nMany = 4 * PD_POOL::RESERVE_BLOCKS * 3;
    std::vector<void*> taken;
    for (uint32_t i = 0; i < nMany; ++i)
        taken.push_back(pool.take());
    EXPECT_EQ(3u * PD_POOL::RESERVE_BLOCKS, pool.blockCount());
    // While elements are out, nothing goes back.
    for (uint32_t i = 1; i < nMany; ++i)
        pool.give(taken[i]);
    EXPECT_EQ(3u * PD_POOL::RESERVE_BLOCKS, pool.blockCount());
    // The last one back: the reserve stays, the rest is released.
    pool.give(taken[0]);
    EXPECT_EQ(uint32_t(PD_POOL::RESERVE_BLOCKS), pool.blockCount());
    EXPECT_EQ(0u, pool.liveCount());
    // The reserve serves the next takes without a new block, each element once.
    std::vector<uint8_t*> again;
    for (uint32_t i = 0; i < 4 * PD_POOL::RESERVE_BLOCKS; ++i) {
        uint8_t* p = static_cast<uint8_t*>(pool.take());
        std::memset(p, int(i & 0xFF), 16);
        again.push_back(p);
    }
    EXPECT_EQ(uint32_t(PD_POOL::RESERVE_BLOCKS), pool.blockCount());
    // After sorting, an element handed out twice would stand next to itself.
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again.end(), std::adjacent_find(again.begin(), again.end()));
    again.push_back(static_cast<uint8_t*>(pool.take()));
    EXPECT_EQ(PD_POOL::RESERVE_BLOCKS + 1u, pool.blockCount());
    for (uint8_t* p : again)
        pool.give(p);
}

TEST(Pool, ElementsAreDistinctAndWritable)
{
    PD_POOL pool(24);
    std::vector<uint8_t*> taken;
    // Nine elements span three blocks. They are checked only after all are written, so an overlap
    // would show as a wrong fill value.
    for (int i = 0; i < 9; ++i) {
        uint8_t* p = static_cast<uint8_t*>(pool.take());
        std::memset(p, i, 24);
        taken.push_back(p);
    }
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 24; ++k)
            ASSERT_EQ(i, taken[i][k]);
    for (uint8_t* p : taken)
        pool.give(p);
}

TEST(Pool, ObjectsOfAClassComeFromItsPool)
{
    // Other objects may be alive in the shared pool, so only the difference counts.
    uint32_t nBefore = CPD_REAL::pool().liveCount();
    CPD_OBJ* p = new CPD_REAL(2.5);
    EXPECT_EQ(nBefore + 1, CPD_REAL::pool().liveCount());
    delete p;
    EXPECT_EQ(nBefore, CPD_REAL::pool().liveCount());
    // A name has its own pool, apart from strings.
    uint32_t nStrings = CPD_STRING::pool().liveCount();
    CPD_OBJ* pName = new CPD_NAME("x");
    EXPECT_EQ(nStrings, CPD_STRING::pool().liveCount());
    delete pName;
}

TEST(List, CapacityFollowsTheCountInGranules)
{
    PD_LIST<uint32_t> list;
    uint32_t* pFirst = list.append(8);
    for (uint32_t i = 0; i < 8; ++i)
        pFirst[i] = i;
    EXPECT_EQ(8u, list.count());
    // Opens a gap of three at index 2 and returns its start; the old items 2 to 7 move to 5 to 10.
    uint32_t* pAt = list.insertAt(2, 3);
    EXPECT_EQ(list.items() + 2, pAt);
    pAt[0] = pAt[1] = pAt[2] = 99;
    EXPECT_EQ(11u, list.count());
    std::vector<uint32_t> got(list.items(), list.items() + list.count());
    std::vector<uint32_t> want = {0, 1, 99, 99, 99, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(want, got);
    // Shrinking keeps 0, 1, 99, and growing again must not disturb them, so index 2 still holds
    // 99.
    list.resize(3);
    EXPECT_EQ(3u, list.count());
    list.resize(40);
    EXPECT_EQ(40u, list.count());
    EXPECT_EQ(99u, list[2]);
}

TEST(List, ByteListsGrowAndKeepTheirBytes)
{
    PD_LIST<uint8_t> bytes;
    // Values wrap at 256: item 999 is stored as 231.
    for (int i = 0; i < 1000; ++i)
        bytes.push(static_cast<uint8_t>(i));
    ASSERT_EQ(1000u, bytes.count());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(static_cast<uint8_t>(i), bytes[i]);
}

TEST(List, ImpossibleSizesThrowTheNoMemoryStatus)
{
    PD_LIST<uint64_t> list;
    list.append(1);
    try {
        // About 2^31 items of 8 bytes need 2^34 bytes, more than a 32-bit size can hold. The
        // append must fail before it changes the count.
        list.append(0x80000000u);
        FAIL() << "no exception";
    } catch (uint32_t e) {
        EXPECT_EQ(64u, e);
    }
    EXPECT_EQ(1u, list.count());
    // Here the count itself would wrap: 1 + 0xFFFFFFFF is 0 in 32 bits.
    EXPECT_THROW(list.append(0xFFFFFFFFu), uint32_t);
}

TEST(ObjList, OwningListDeletesWhatItCutsOff)
{
    uint32_t nBefore = CPD_INT::pool().liveCount();
    {
        // The inner scope ends the list before the last check, so its destructor has to free what
        // is left.
        PD_OBJ_LIST list;
        for (int i = 0; i < 10; ++i)
            list.push(new CPD_INT(i));
        // A null takes a place in the list but nothing from the pool: 11 entries, 10 live
        // integers.
        list.push(nullptr);
        EXPECT_EQ(nBefore + 10, CPD_INT::pool().liveCount());
        // Removes 2, 3 and 4, so 5 moves to index 2, leaving 8 entries and 7 live integers.
        list.deleteRange(2, 3);
        EXPECT_EQ(8u, list.count());
        EXPECT_EQ(5, getInt(list[2]));
        EXPECT_EQ(nBefore + 7, CPD_INT::pool().liveCount());
        // Keeps 0, 1, 5 and 6 and frees 7, 8 and 9; the null at the end is skipped.
        list.resize(4);
        EXPECT_EQ(nBefore + 4, CPD_INT::pool().liveCount());
        // detach gives the object up, so the list no longer frees it.
        CPD_OBJ* p = list.detach(0);
        EXPECT_EQ(0, getInt(p));
        delete p;
    }
    EXPECT_EQ(nBefore, CPD_INT::pool().liveCount());
}

} // namespace
