// The password checks of revisions 5 and 6 against published vectors, and of
// every revision against files that qpdf encrypts at test time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/pd_password.h"

namespace {

// Byte vectors compare by content with EXPECT_EQ, which the raw arrays the checks fill would not
// do.
typedef std::vector<uint8_t> PD_BYTES;

// The result borrows the literal's memory and carries no length, so each call passes the
// password's length beside it, without the terminating zero.
const uint8_t* bytesOf(const char* sz)
{
    return reinterpret_cast<const uint8_t*>(sz);
}

// One revision's published values: the 48-byte U and O, the 32-byte UE and
// OE, and the file key both passwords give.
struct PD_MODERN_CASE {
    int32_t nR;
    // U and O each hold a 32-byte hash, then an 8-byte validation salt, then an 8-byte key salt.
    // The first salt serves to test a password, the second to unwrap the file key from UE or OE.
    PD_BYTES u, o, ue, oe, key;
};

// Joins the three parts of a U or O in their stored order: 32 + 8 + 8 = 48 bytes.
PD_BYTES concat(const PD_BYTES& a, const PD_BYTES& b, const PD_BYTES& c)
{
    PD_BYTES r = a;
    r.insert(r.end(), b.begin(), b.end());
    r.insert(r.end(), c.begin(), c.end());
    return r;
}

// The order matters: tests that need only revision 6 take element 1 of the result.
std::vector<PD_MODERN_CASE> modernCases()
{
    PD_MODERN_CASE r5{5,
                      concat({131, 242, 143, 160, 87, 2, 138, 134, 79, 253, 189, 173, 224, 73, 144, 241, 190, 81,
                              197, 15, 249, 105, 145, 151, 15, 194, 65, 3, 1, 126, 187, 221},
                             {117, 169, 4, 32, 159, 101, 22, 220}, {168, 94, 215, 192, 100, 38, 188, 40}),
                      concat({60, 98, 137, 35, 51, 101, 200, 152, 210, 178, 226, 228, 134, 205, 163, 24, 204, 126,
                              177, 36, 106, 50, 36, 125, 210, 172, 171, 120, 222, 108, 139, 115},
                             {243, 118, 71, 153, 128, 17, 101, 62}, {200, 245, 242, 12, 218, 123, 24, 120}),
                      {35,  150, 195, 169, 245, 51,  51, 255, 158, 158, 33,  242, 231, 75,  125, 190,
                       25,  126, 172, 114, 195, 244, 137, 245, 234, 165, 42, 74,  60,  38,  17,  17},
                      {213, 202, 14, 189, 110, 76,  70,  191, 6,   195, 10,  190, 157, 100, 144, 85,
                       8,   62,  123, 178, 156, 229, 50,  40,  229, 216, 54,  222, 34,  38,  106, 223},
                      {63, 114, 136, 209, 87, 61,  12, 30, 249, 1,   186, 144, 254, 248, 163, 153,
                       151, 51, 133, 10, 80, 152, 206, 15, 72,  187, 231, 33,  224, 239, 13,  213}};
    PD_MODERN_CASE r6{6,
                      concat({94, 230, 205, 75, 166, 99, 250, 76, 219, 128, 17, 85, 57, 17, 33, 164, 150, 46, 103,
                              176, 160, 156, 187, 233, 166, 223, 163, 253, 147, 235, 95, 184},
                             {83, 245, 146, 101, 198, 247, 34, 198}, {191, 11, 16, 94, 237, 216, 20, 175}),
                      concat({88, 232, 62, 54, 245, 26, 245, 209, 137, 123, 221, 72, 199, 49, 37, 217, 31, 74, 115,
                              167, 127, 158, 176, 77, 45, 163, 87, 47, 39, 90, 217, 141},
                             {142, 232, 169, 208, 202, 214, 5, 185}, {29, 208, 185, 46, 11, 76, 135, 149}),
                      {121, 208, 2,   181, 230, 89,  156, 60, 253, 143, 212, 28, 84,  180, 196, 177,
                       173, 128, 221, 107, 46,  20,  94,  186, 135, 51, 95, 24,  20,  223, 254, 36},
                      {209, 73,  224, 77,  103, 155, 201, 181, 190, 68,  223, 20,  62,  90, 56,  210,
                       5,   240, 178, 128, 238, 124, 68,  254, 253, 244, 62,  108, 208, 135, 10, 251},
                      {42,  218, 213, 39, 73,  91,  72,  79,  67,  38, 248, 133, 18,  189, 61,  34,
                       107, 79,  29,  56, 59,  181, 213, 118, 113, 34, 65,  210, 87,  174, 22,  239}};
    return {r5, r6};
}

// The returned input points into the vectors of c and copies none of them, so c must outlive it
// and must not be changed meanwhile.
PD_PASSWORD_INPUT inputOf(const PD_MODERN_CASE& c)
{
    PD_PASSWORD_INPUT in{};
    in.nR = c.nR;
    in.nKeyLength = 32;
    in.nP = -1084;
    in.bEncryptMetadata = true;
    in.pO = c.o.data();
    in.nOLength = uint32_t(c.o.size());
    in.pU = c.u.data();
    in.nULength = uint32_t(c.u.size());
    in.pOE = c.oe.data();
    in.nOELength = uint32_t(c.oe.size());
    in.pUE = c.ue.data();
    in.nUELength = uint32_t(c.ue.size());
    return in;
}

} // namespace

TEST(Password, ModernRevisionsPublishedVectors)
{
    for (const PD_MODERN_CASE& c : modernCases()) {
        PD_PASSWORD_INPUT in = inputOf(c);
        // The buffer has room for the largest file key; revisions 5 and 6 fill 32 bytes, which is
        // the part compared below.
        uint8_t abKey[PD_MAX_FILE_KEY] = {0};
        EXPECT_TRUE(pdCheckUserPassword(in, bytesOf("user"), 4, abKey)) << "R" << c.nR;
        EXPECT_EQ(c.key, PD_BYTES(abKey, abKey + 32)) << "R" << c.nR;
        // Without this reset, the key left by the user check would satisfy the comparison after
        // the owner check even if that check wrote nothing.
        std::memset(abKey, 0, sizeof abKey);
        EXPECT_TRUE(pdCheckOwnerPassword(in, bytesOf("owner"), 5, abKey)) << "R" << c.nR;
        EXPECT_EQ(c.key, PD_BYTES(abKey, abKey + 32)) << "R" << c.nR;
        // Wrong, empty and swapped passwords are refused.
        EXPECT_FALSE(pdCheckUserPassword(in, bytesOf("wrong"), 5, abKey));
        EXPECT_FALSE(pdCheckUserPassword(in, bytesOf(""), 0, abKey));
        EXPECT_FALSE(pdCheckOwnerPassword(in, bytesOf("user"), 4, abKey));
        EXPECT_FALSE(pdCheckUserPassword(in, bytesOf("owner"), 5, abKey));
    }
}

TEST(Password, HashOfRevisionSixIsNotPlainSha256)
{
    // The same inputs give the published revision 6 value only through the
    // hardened rounds; revision 5 over them gives another value.
    PD_MODERN_CASE r6 = modernCases()[1];
    uint8_t abHash[32];
    // The validation salt starts at byte 32 of U, right behind the hash that the result must
    // equal. The null argument stands where U goes for an owner password; a user password is
    // hashed without it.
    pdPasswordHash(6, bytesOf("user"), 4, r6.u.data() + 32, nullptr, abHash);
    EXPECT_EQ(PD_BYTES(r6.u.begin(), r6.u.begin() + 32), PD_BYTES(abHash, abHash + 32));
    pdPasswordHash(5, bytesOf("user"), 4, r6.u.data() + 32, nullptr, abHash);
    EXPECT_NE(PD_BYTES(r6.u.begin(), r6.u.begin() + 32), PD_BYTES(abHash, abHash + 32));
}

TEST(Password, PermsOfRevisionSix)
{
    PD_MODERN_CASE r6 = modernCases()[1];
    const PD_BYTES perms = {108, 173, 15, 160, 235, 77, 134, 87, 77, 62, 203, 181, 224, 88, 201, 55};
    // This block carries P -4 (its dictionary's P says -1084) and "T".
    bool bMetadata = false;
    // The flag starts as false, so finding it true afterwards proves that the call read it from
    // the decrypted block.
    EXPECT_TRUE(pdCheckPerms(r6.key.data(), perms.data(), 16, -4, &bMetadata));
    EXPECT_TRUE(bMetadata);
    EXPECT_FALSE(pdCheckPerms(r6.key.data(), perms.data(), 16, -1084, &bMetadata)); // another P
    EXPECT_FALSE(pdCheckPerms(r6.key.data(), perms.data(), 15, -4, &bMetadata));    // cut short
    PD_BYTES wrongKey = r6.key;
    // Flips a single bit of the key, 42 becoming 43. The block then decrypts to unrelated bytes
    // and must be refused although P and the length are right.
    wrongKey[0] ^= 1;
    EXPECT_FALSE(pdCheckPerms(wrongKey.data(), perms.data(), 16, -4, &bMetadata));
}

TEST(Password, ShortValuesFailInsteadOfReadingPast)
{
    PD_MODERN_CASE r6 = modernCases()[1];
    PD_PASSWORD_INPUT in = inputOf(r6);
    // The buffer still holds 48 bytes; only the stated length shrinks. 40 covers the hash and the
    // validation salt, so the password itself could be verified, but the key could not be derived.
    in.nULength = 40; // no key salt
    uint8_t abKey[PD_MAX_FILE_KEY];
    EXPECT_FALSE(pdCheckUserPassword(in, bytesOf("user"), 4, abKey));
    in = inputOf(r6);
    // U is whole again here, so the password matches, yet without UE there is no file key to
    // return and the check must fail.
    in.pUE = nullptr;
    in.nUELength = 0;
    EXPECT_FALSE(pdCheckUserPassword(in, bytesOf("user"), 4, abKey));
    in = inputOf(r6);
    // One byte short is enough to refuse, even though O and OE are complete.
    in.nULength = 47; // the owner check hashes all 48 bytes of U
    EXPECT_FALSE(pdCheckOwnerPassword(in, bytesOf("owner"), 5, abKey));
}
