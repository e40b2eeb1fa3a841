// MD5, RC4 and the standard security handler, with encrypted files made by
// qpdf from a fixture at test time.
#include "doc/pd_doc.h"
#include "filters/pd_stream.h"
#include "objects/pd_md5.h"
#include "objects/pd_obj.h"
#include "objects/pd_rc4.h"
#include "objects/pd_security.h"
#include "support/pd_pdf_writer.h"
#include "support/pd_temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Writes two lower-case digits per byte, high half first: 0xd4 gives 13 and 4, so "d4". The digest
// strings and qpdf's key output are compared as text and need this form.
std::string hexOf(const uint8_t* p, size_t n)
{
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

TEST(Md5, KnownVectors)
{
    const struct {
        const char* szInput;
        const char* szDigest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (auto& c : cases) {
        uint8_t ab[16];
        PD_MD5::digest(c.szInput, strlen(c.szInput), ab);
        EXPECT_EQ(c.szDigest, hexOf(ab, 16)) << c.szInput;
        // Fed in pieces of every size, the digest is the same.
        for (size_t nPiece = 1; nPiece < 70; nPiece += 13) {
            // A new object for each size, since finish ends a computation. The sizes are 1, 14,
            // 27, 40, 53 and 66, so pieces end inside, at and beyond MD5's 64-byte blocks: the
            // 80-byte input in pieces of 66 arrives as 66 and 14. The empty input gets no update
            // at all.
            PD_MD5 md5;
            size_t n = strlen(c.szInput);
            for (size_t i = 0; i < n; i += nPiece)
                md5.update(c.szInput + i, n - i < nPiece ? n - i : nPiece);
            md5.finish(ab);
            EXPECT_EQ(c.szDigest, hexOf(ab, 16)) << c.szInput << " in pieces of " << nPiece;
        }
    }
}

TEST(Rc4, KnownVectors)
{
    const struct {
        const char *szKey, *szPlain, *szCipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (auto& c : cases) {
        // The cipher overwrites its input, so the text is copied into a string that may be written
        // to.
        std::string data = c.szPlain;
        PD_RC4 rc4(reinterpret_cast<const uint8_t*>(c.szKey), strlen(c.szKey));
        rc4.process(reinterpret_cast<uint8_t*>(&data[0]), data.size());
        EXPECT_EQ(c.szCipher, hexOf(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    }
}

// RC4 is a running key stream, and a key object that carried its position over from one call to
// the next would garble the second string of an object. Equal input must therefore give equal
// output on each call.
TEST(ObjectKey, DecryptStartsFreshEachTime)
{
    const uint8_t abFile[5] = {9, 8, 7, 6, 5};
    std::unique_ptr<CPD_SECU_HANDLER> pHandler = CPD_SECU_HANDLER::withFileKey(2, abFile, 5);
    std::unique_ptr<CPD_OBJECT_KEY> pKey = pHandler->objectKey(3, 0);
    uint8_t abA[5] = {'h', 'e', 'l', 'l', 'o'};
    uint8_t abB[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(5u, pKey->decrypt(abA, 5));
    EXPECT_EQ(5u, pKey->decrypt(abB, 5));
    EXPECT_EQ(0, memcmp(abA, abB, 5));
    EXPECT_NE(0, memcmp(abA, "hello", 5));
    // RC4 XORs the data with the key stream, so applying it a second time restores the original.
    pKey->decrypt(abA, 5);
    EXPECT_EQ(0, memcmp(abA, "hello", 5));
}

bool haveQpdf() { return std::system("command -v qpdf >/dev/null 2>&1") == 0; }

// Collects what the command prints and ignores its exit status. If the command can't be started
// the result is empty, which the callers notice as a failed comparison.
std::string runOutput(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char ab[256];
    size_t n;
    while ((n = fread(ab, 1, sizeof(ab), p)) > 0)
        out.append(ab, n);
    pclose(p);
    return out;
}

const char* kContent = "BT /F1 12 Tf 72 700 Td (secret page text) Tj ET\n";

// Writes a plain PDF before each test, which the test then encrypts with qpdf and opens through
// PD_DOC. The expected file keys come from qpdf too, so the key derivation is compared with an
// independent implementation.
class EncryptedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can
        // rely on qpdf and on the plain file being there.
        if (!haveQpdf())
            GTEST_SKIP() << "qpdf is not installed";
        ASSERT_TRUE(m_dir.ok());
        PD_PDF_WRITER w;
        // The extra catalog entries give the tests a path to objects 4 and 5 that doesn't depend
        // on object numbers, which qpdf may change when it rewrites the file.
        w.addObject(1, "<< /Type /Catalog /Pages 2 0 R /TestDict 4 0 R /TestStream 5 0 R >>");
        w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
        // Strings sit directly in the dictionary, in an array, in an array within it and in an
        // inner dictionary, so decryption has to reach every depth. <74776F> is "two" in
        // hexadecimal form.
        w.addObject(4, "<< /Title (Hello secret) /List [(one) <74776F> [(deep)]] "
                       "/Inner << /S (inner) >> >>");
        w.addStream(5, "", kContent);
        // The first ID string is part of the input from which the file key is computed.
        w.setTrailer("/Root 1 0 R /ID [<0123456789abcdef0123456789abcdef> "
                     "<0123456789abcdef0123456789abcdef>]");
        m_plain = m_dir.write("plain.pdf", w.build());
    }

    // Encrypts the fixture with 40-bit keys; returns the new file's path.
    std::string encrypt(const std::string& strOwner, const std::string& strOptions,
                        int nBits = 40, const char* szName = "enc.pdf")
    {
        // A test that needs two encrypted files at once gives them different names, or the second
        // would overwrite the first.
        std::string out = m_dir.file(szName);
        // The user password is empty in each file. Owner password and paths stand in single quotes
        // and must not contain one themselves; the options go in unquoted so that they can be
        // several words or none.
        std::string cmd = "qpdf --allow-weak-crypto --encrypt '' '" + strOwner + "' " +
                          std::to_string(nBits) + " " + strOptions + " -- '" + m_plain + "' '" +
                          out + "' 2>&1";
        // An ASSERT can't be used in a function that returns a value, so after a failure the path
        // is still returned and the test goes on to fail when opening it.
        EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
        return out;
    }

    static std::string qpdfFileKey(const std::string& path)
    {
        // No password is passed to qpdf, which works because the user password is empty.
        std::istringstream lines(
            runOutput("qpdf --show-encryption --show-encryption-key '" + path + "' 2>&1"));
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("Encryption key = ", 0) == 0)
                return line.substr(17);
        return "";
    }

    PD_TEMP_DIR m_dir{"velmor-secu"};
    std::string m_plain;
};

// Takes the length from the object rather than stopping at a zero byte, so stray bytes left by a
// wrong decryption show up in the comparison.
std::string textOf(CPD_OBJ* pObj)
{
    CPD_STRING* p = getAs<CPD_STRING>(pObj);
    return std::string(p->text(), p->length());
}

TEST_F(EncryptedFileTest, EmptyUserPasswordOpensAndDecrypts)
{
    std::string path = encrypt("owner", "");
    PD_DOC doc;
    ASSERT_EQ(int32_t(PD_DOC::READ_OK), doc.StartRead(path.c_str()));
    ASSERT_NE(nullptr, doc.m_pSecuHandler);
    // A 40-bit key has 5 bytes, so both sides are 10 digits long.
    EXPECT_EQ(qpdfFileKey(path), hexOf(doc.m_pSecuHandler->fileKey(), 5));

    CPD_DICT* pCatalog = getAs<CPD_DICT>(doc.m_pCatalog.get());
    CPD_DICT* pTest = getAs<CPD_DICT>(pCatalog->getKey("TestDict"));
    EXPECT_EQ("Hello secret", textOf(pTest->getKey("Title")));
    CPD_ARRAY* pList = getAs<CPD_ARRAY>(pTest->getKey("List"));
    EXPECT_EQ("one", textOf(pList->at(0)));
    EXPECT_EQ("two", textOf(pList->at(1)));
    EXPECT_EQ("deep", textOf(getAs<CPD_ARRAY>(pList->at(2))->at(0)));
    EXPECT_EQ("inner", textOf(getAs<CPD_DICT>(pTest->getKey("Inner"))->getKey("S")));

    CPD_STREAM* pStream = getAs<CPD_STREAM>(pCatalog->getKey("TestStream"));
    ASSERT_GE(pStream->m_pFilters->count(), 1u);
    // The decrypting filter must be first, as encryption is the last step when a stream is
    // written. Any compression that qpdf applied can only be undone after it.
    EXPECT_NE(nullptr, dynamic_cast<CPD_RC4_FILTER*>((*pStream->m_pFilters)[0]));
    CPD_READER* pReader = openReader(pStream);
    std::string got;
    uint8_t ab[64];
    uint32_t n;
    // Reads until a call yields 0 bytes, so the test doesn't depend on how many bytes one call
    // returns.
    while ((n = readBytes(pReader, ab, sizeof(ab))) > 0)
        got.append(reinterpret_cast<char*>(ab), n);
    closeReader(pReader);
    EXPECT_EQ(kContent, got);
}

// Opening with the empty password gives only user rights when the owner has another password, and
// with copying forbidden that file is refused. When the owner password is empty as well, the same
// permission no longer stops the file from opening.
TEST_F(EncryptedFileTest, CopyPermissionClearedNeedsAnEmptyOwnerPassword)
{
    {
        PD_DOC doc;
        EXPECT_EQ(int32_t(PD_DOC::READ_ENCRYPTED),
                  doc.StartRead(encrypt("owner", "--extract=n", 40, "a.pdf").c_str()));
    }
    std::string path = encrypt("", "--extract=n", 40, "b.pdf");
    PD_DOC doc;
    ASSERT_EQ(int32_t(PD_DOC::READ_OK), doc.StartRead(path.c_str()));
    EXPECT_EQ(qpdfFileKey(path), hexOf(doc.m_pSecuHandler->fileKey(), 5));
    CPD_DICT* pTest = getAs<CPD_DICT>(getAs<CPD_DICT>(doc.m_pCatalog.get())->getKey("TestDict"));
    EXPECT_EQ("Hello secret", textOf(pTest->getKey("Title")));
}

TEST_F(EncryptedFileTest, LongerRc4KeysOpen)
{
    std::string path = encrypt("owner", "--use-aes=n", 128);
    PD_DOC doc;
    ASSERT_EQ(int32_t(PD_DOC::READ_OK), doc.StartRead(path.c_str()));
    // A 128-bit key without AES leads to revision 3, whose file key has 16 bytes instead of 5.
    EXPECT_EQ(3, doc.m_pSecuHandler->revision());
    EXPECT_EQ(16u, doc.m_pSecuHandler->keyLength());
    EXPECT_EQ(qpdfFileKey(path), hexOf(doc.m_pSecuHandler->fileKey(), 16));
    CPD_DICT* pTest = getAs<CPD_DICT>(getAs<CPD_DICT>(doc.m_pCatalog.get())->getKey("TestDict"));
    EXPECT_EQ("Hello secret", textOf(pTest->getKey("Title")));
}

TEST_F(EncryptedFileTest, TrailerWithoutIdIsRefused)
{
    std::string path = encrypt("owner", "");
    std::string bytes;
    {
        std::ifstream f(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Searching from the end finds the trailer's entry, because the trailer follows the objects.
    size_t nAt = bytes.rfind("/ID");
    ASSERT_NE(std::string::npos, nAt);
    // "/ID" becomes "/XD", an entry that means nothing to the reader.
    bytes[nAt + 1] = 'X'; // same length, so every offset stays right
    std::string noId = m_dir.write("noid.pdf", bytes);
    PD_DOC doc;
    EXPECT_EQ(int32_t(PD_DOC::READ_ENCRYPTED), doc.StartRead(noId.c_str()));
    // The reason must be damage rather than a missing password: without the ID no password could
    // give the right key.
    EXPECT_EQ(PD_SECURITY_DAMAGED, doc.m_nSecurityFailure);
}

// The handler's checks on dictionaries built from the values of a real file.
TEST_F(EncryptedFileTest, EncryptDictionaryChecks)
{
    std::string path = encrypt("owner", "");
    PD_DOC doc;
    ASSERT_EQ(int32_t(PD_DOC::READ_OK), doc.StartRead(path.c_str()));
    // The dictionaries and strings taken from here on are plain pointers into the open document,
    // so doc has to stay in scope until the last check.
    CPD_DICT* pTrailer = doc.newestTrailer();
    CPD_DICT* pEncrypt = getAs<CPD_DICT>(pTrailer->getKey("Encrypt"));
    CPD_STRING* pO = getAs<CPD_STRING>(pEncrypt->getKey("O"));
    CPD_STRING* pU = getAs<CPD_STRING>(pEncrypt->getKey("U"));
    int32_t nP = getInt(pEncrypt->getKey("P"));
    CPD_OBJ* pId = pTrailer->getKey("ID");

    struct {
        const char* szName;
        const char* szFilter; // null: no Filter entry
        int nV;               // 0: no V entry
        uint32_t nOLength, nULength;
        bool bOk;
        PdSecurityFailure nFailure;
    } cases[] = {
        {"as written", "Standard", 1, 32, 32, true, PD_SECURITY_OPENED},
        {"no Filter", nullptr, 1, 32, 32, true, PD_SECURITY_OPENED},
        {"other Filter", "Other", 1, 32, 32, false, PD_SECURITY_UNSUPPORTED},
        {"V 2 without R", "Standard", 2, 32, 32, false, PD_SECURITY_UNSUPPORTED},
        {"V 3", "Standard", 3, 32, 32, false, PD_SECURITY_UNSUPPORTED},
        {"no V", "Standard", 0, 32, 32, false, PD_SECURITY_UNSUPPORTED},
        {"short U", "Standard", 1, 32, 31, false, PD_SECURITY_PASSWORD_NEEDED},
        {"short O", "Standard", 1, 20, 32, false, PD_SECURITY_PASSWORD_NEEDED},
        {"no U", "Standard", 1, 32, 0, false, PD_SECURITY_DAMAGED},
    };
    // None of these dictionaries gets an R entry. V 1 is accepted without it, while V 2 is not. A
    // U or O that is too short reads as a password that doesn't fit, whereas a U that is absent
    // counts as damage.
    for (auto& c : cases) {
        CPD_DICT dict;
        if (c.szFilter)
            dict.insertKey("Filter", new CPD_NAME(c.szFilter));
        if (c.nV)
            dict.insertKey("V", new CPD_INT(c.nV));
        dict.insertKey("P", new CPD_INT(nP));
        // Only the length varies, so a short value is a correct beginning cut off: 31 right bytes
        // of U are still refused.
        dict.insertKey("O", new CPD_STRING(pO->data(), c.nOLength));
        if (c.nULength)
            dict.insertKey("U", new CPD_STRING(pU->data(), c.nULength));
        // Starts as "opened", so a refusal has to set its own reason to pass.
        PdSecurityFailure nFailure = PD_SECURITY_OPENED;
        std::unique_ptr<CPD_SECU_HANDLER> pHandler =
            CPD_SECU_HANDLER::setupSecurity(&dict, pId, PD_SECURITY_OPTIONS(), &nFailure);
        EXPECT_EQ(c.bOk, pHandler != nullptr) << c.szName;
        EXPECT_EQ(c.nFailure, nFailure) << c.szName;
        if (pHandler) {
            // An accepted dictionary must also yield the same 5-byte key as the document it was
            // taken from.
            EXPECT_EQ(0, memcmp(pHandler->fileKey(), doc.m_pSecuHandler->fileKey(), 5));
        }
    }
    PdSecurityFailure nFailure = PD_SECURITY_OPENED;
    // A null ID and a null dictionary are both reported as damage and give no handler.
    EXPECT_EQ(nullptr, CPD_SECU_HANDLER::setupSecurity(pEncrypt, nullptr, PD_SECURITY_OPTIONS(), &nFailure));
    EXPECT_EQ(PD_SECURITY_DAMAGED, nFailure);
    EXPECT_EQ(nullptr, CPD_SECU_HANDLER::setupSecurity(nullptr, pId, PD_SECURITY_OPTIONS(), &nFailure));
    EXPECT_EQ(PD_SECURITY_DAMAGED, nFailure);
}

TEST(ObjectKey, DependsOnNumberAndGeneration)
{
    uint8_t abFile[5] = {0xcf, 0xb2, 0xee, 0x7f, 0x08};
    std::unique_ptr<CPD_SECU_HANDLER> pHandler = CPD_SECU_HANDLER::withFileKey(2, abFile, 5);
    std::unique_ptr<CPD_OBJECT_KEY> pA = pHandler->objectKey(12, 0);
    std::unique_ptr<CPD_OBJECT_KEY> pB = pHandler->objectKey(12, 1);
    // 12 + (1 << 24) is 16777228, whose three low bytes are 0c 00 00 just like those of 12, so
    // both objects share one key.
    std::unique_ptr<CPD_OBJECT_KEY> pC = pHandler->objectKey(12 + (1 << 24), 0); // only three bytes count
    EXPECT_NE(0, memcmp(pA->stringKey().abKey, pB->stringKey().abKey, 10));
    EXPECT_EQ(0, memcmp(pA->stringKey().abKey, pC->stringKey().abKey, 10));
    // MD5 over the file key, 0c 00 00, 00 00.
    uint8_t abInput[10] = {0xcf, 0xb2, 0xee, 0x7f, 0x08, 12, 0, 0, 0, 0};
    uint8_t abDigest[16];
    PD_MD5::digest(abInput, 10, abDigest);
    // The object key is as long as the file key plus 5 bytes for the number and generation, here 5
    // + 5 = 10, and is cut from the front of the 16-byte digest.
    EXPECT_EQ(10u, pA->stringKey().nLength);
    EXPECT_EQ(0, memcmp(abDigest, pA->stringKey().abKey, 10));
}

// Keys of the longer revisions: 16 key bytes at most, "sAlT" for AES, the
// file key itself from revision 5 on.
TEST(ObjectKey, LongKeysSaltAndAes256)
{
    uint8_t abFile[32];
    for (int i = 0; i < 32; ++i)
        abFile[i] = uint8_t(i * 7 + 1);
    std::unique_ptr<CPD_SECU_HANDLER> pRc4 = CPD_SECU_HANDLER::withFileKey(3, abFile, 16);
    std::unique_ptr<CPD_SECU_HANDLER> pAes =
        CPD_SECU_HANDLER::withFileKey(4, abFile, 16, PD_CRYPT_AES, PD_CRYPT_AES);
    std::unique_ptr<CPD_SECU_HANDLER> pAes256 =
        CPD_SECU_HANDLER::withFileKey(6, abFile, 32, PD_CRYPT_AES, PD_CRYPT_AES);
    // 16 bytes of file key, 5 of object number and generation, 4 of salt. RC4 hashes the first 21
    // and AES all 25, so one buffer serves both.
    uint8_t abInput[16 + 5 + 4];
    memcpy(abInput, abFile, 16);
    // Object 7 in three bytes and generation 2 in two, each with the low byte first.
    const uint8_t abNumbers[5] = {7, 0, 0, 2, 0};
    memcpy(abInput + 16, abNumbers, 5);
    memcpy(abInput + 21, "sAlT", 4);
    uint8_t abDigest[16];
    PD_MD5::digest(abInput, 21, abDigest);
    PD_CRYPT_KEY key;
    pRc4->keyFor(PD_CRYPT_RC4, 7, 2, &key);
    // 16 + 5 would be 21, but an MD5 digest has only 16 bytes, so the length stops there.
    EXPECT_EQ(16u, key.nLength);
    EXPECT_EQ(0, memcmp(abDigest, key.abKey, 16));
    PD_MD5::digest(abInput, 25, abDigest);
    EXPECT_EQ(PD_CRYPT_AES, pAes->objectKey(7, 2)->stringKey().nMethod);
    // The temporary key object lives until the end of this statement, so the bytes are still valid
    // while memcmp reads them.
    EXPECT_EQ(0, memcmp(abDigest, pAes->objectKey(7, 2)->stringKey().abKey, 16));
    // Object number and generation are passed but must have no influence: the result is the
    // 32-byte file key unchanged.
    pAes256->keyFor(PD_CRYPT_AES, 7, 2, &key);
    EXPECT_EQ(32u, key.nLength);
    EXPECT_EQ(0, memcmp(abFile, key.abKey, 32));
}

} // namespace
