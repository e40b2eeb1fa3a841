// Encrypted documents through the exported functions: qpdf encrypts small
// documents at test time with every revision it writes, and each copy must
// give the letters and fonts of its plain twin; the permission policy and the
// password options decide which copies open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pd_pdf_writer.h"
#include "pd_temp_dir.h"
#include "velmor/kelvane.h"
#include "velmor/velmor_ext.h"

namespace {

// The shell's exit status gives the answer: "command -v" ends with 0 only when the name resolves,
// and its output is thrown away to keep it out of the test log.
bool haveQpdf()
{
    return std::system("command -v qpdf >/dev/null 2>&1") == 0;
}

// Two pages of text in a standard font and in a font with a ToUnicode map.
std::string twoPageDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] "
                   "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
    w.addObject(4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
    w.addObject(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.addObject(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 9 0 R >>");
    // The two lines differ in length and position, so both the codes and the placing of letters
    // enter the comparison with a copy.
    w.addStream(7, "", "BT /F1 12 Tf 72 700 Td (Secret text on the first page) Tj "
                       "0 -20 Td (and a second line) Tj ET\n");
    w.addStream(8, "", "BT /F2 14 Tf 72 700 Td (ABC) Tj /F1 10 Tf 0 -30 Td (page two) Tj ET\n");
    // The range sends codes 41 to 43 to 0078 to 007A, so (ABC) on the second page reads as "xyz".
    // The Unicode values therefore depend on this stream being decrypted as well as the page
    // content.
    w.addStream(9, "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "1 begincodespacerange <00> <FF> endcodespacerange\n"
                       "1 beginbfrange <41> <43> <0078> endbfrange\n"
                       "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    // Up to revision 4 the standard security handler mixes the first ID string into the file key,
    // so the document brings an ID of its own.
    w.setTrailer("/Root 1 0 R /Info << /Title (A title) >> /ID [<00112233445566778899aabbccddeeff> "
                 "<00112233445566778899aabbccddeeff>]");
    return w.build();
}

struct PD_PAGE_LETTERS {
    std::vector<PD_LETTER> letters;
};

// Every page's letters and the font records of an open document, as bytes.
struct PD_DOCUMENT_TEXT {
    // Starts as a failure, so a record nobody filled cannot pass for an opened document.
    PdStatus nStatus = PD_STATUS_FAILED;
    PdReason nReason = PD_REASON_NONE;
    std::string strReason;
    // One string per page holding the raw PD_LETTER records, so that == compares each field of
    // each letter at once.
    std::vector<std::string> pages;
    std::string strFonts;
};

// Opens the document, copies out what it shows and closes it again. After a refused open only the
// status and the reason are filled; pages and strFonts stay empty. Null pOptions are passed on as
// they are.
PD_DOCUMENT_TEXT readDocument(const std::string& strPath, const PD_OPEN_OPTIONS* pOptions = nullptr)
{
    PD_DOCUMENT_TEXT out;
    PdHandle handle = 0;
    out.nStatus = PdOpenWithOptions(strPath.c_str(), pOptions, &handle);
    // Status and reason are taken before the next exported call, because a later call that
    // succeeds resets the reason.
    out.nReason = PdGetLastReason();
    out.strReason = PdGetLastReasonText();
    if (out.nStatus != PD_STATUS_OK)
        return out;
    uint32_t nPages = 0;
    // The count is asked by path, without the handle or a password, so it is expected to work even
    // for a copy that opened only with one.
    EXPECT_EQ(PD_STATUS_OK, PdGetPageCount(strPath.c_str(), &nPages));
    for (uint32_t i = 0; i < nPages; ++i) {
        PD_LETTER* pLetters = nullptr;
        uint32_t nCount = 0;
        EXPECT_EQ(PD_STATUS_OK, PdGetLetters(handle, i, &pLetters, &nCount));
        // The bytes are copied before the next page is asked for. The letters are not released
        // here, whereas the font array below goes to KlvFree.
        out.pages.emplace_back(reinterpret_cast<const char*>(pLetters), nCount * sizeof(PD_LETTER));
    }
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t nFonts = 0;
    uint8_t bUndecodable = 0;
    EXPECT_EQ(PD_STATUS_OK, PdGetFonts(handle, &pFonts, &nFonts, &bUndecodable));
    if (pFonts) {
        out.strFonts.assign(reinterpret_cast<const char*>(pFonts), nFonts * sizeof(PD_FONT_INFO));
        KlvFree(pFonts);
    }
    // Appending the flag lets it take part in the comparison of strFonts; it also leaves the
    // string at least one byte long after a successful open.
    out.strFonts += char(bUndecodable);
    EXPECT_EQ(PD_STATUS_OK, PdClose(handle));
    return out;
}

// Writes the plain document afresh for each test and reads it once as the yardstick. A skip or a
// failed assertion in SetUp keeps the test body from running, so the bodies may rely on m_strPlain
// and m_plain.
class EncryptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveQpdf())
            GTEST_SKIP() << "qpdf is not installed";
        ASSERT_EQ(PD_STATUS_OK, PdInit());
        ASSERT_TRUE(m_dir.ok());
        m_strPlain = m_dir.write("plain.pdf", twoPageDocument());
        m_plain = readDocument(m_strPlain);
        ASSERT_EQ(PD_STATUS_OK, m_plain.nStatus);
        // Both pages must have letters: if reading gave nothing for plain file and copy alike, the
        // later comparisons would hold without proving anything.
        ASSERT_EQ(2u, m_plain.pages.size());
        ASSERT_FALSE(m_plain.pages[0].empty());
        ASSERT_FALSE(m_plain.pages[1].empty());
    }

    // qpdf's copy of the plain document under szArgs ("--encrypt ... --").
    std::string encrypted(const std::string& strName, const std::string& strArgs,
                          const std::string& strSource = std::string())
    {
        std::string strOut = m_dir.file(strName);
        // qpdf wants --allow-weak-crypto before it writes RC4 files without complaint. The
        // arguments go to the shell unquoted, so '' in them arrives as an empty password, while
        // the paths are quoted here. An empty strSource stands for the plain document.
        std::string strCommand = "qpdf --allow-weak-crypto " + strArgs + " '" +
                                 (strSource.empty() ? m_strPlain : strSource) + "' '" + strOut + "' 2>&1";
        // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
        // qpdf also exits non-zero when it only warns, so a warning fails here too.
        EXPECT_EQ(0, std::system(strCommand.c_str())) << strCommand;
        return strOut;
    }

    PD_TEMP_DIR m_dir{"velmor-encryption"};
    std::string m_strPlain;
    PD_DOCUMENT_TEXT m_plain;
};

} // namespace

TEST_F(EncryptionTest, EveryRevisionGivesThePlainLetters)
{
    // The user password is empty in each row, so the copies open without options. The key lengths
    // and switches give revisions 2, 3, 4 and 6, with --force-R5 adding 5. With object streams,
    // dictionaries such as the fonts are themselves inside encrypted streams.
    const struct {
        const char* szName;
        const char* szArgs;
    } cases[] = {
        {"rc4-40", "--encrypt '' owner 40 --"},
        {"rc4-128", "--encrypt '' owner 128 --use-aes=n --"},
        {"aes-128", "--encrypt '' owner 128 --use-aes=y --"},
        {"aes-128-clear-metadata", "--encrypt '' owner 128 --use-aes=y --cleartext-metadata --"},
        {"aes-128-object-streams", "--object-streams=generate --encrypt '' owner 128 --use-aes=y --"},
        {"aes-256", "--encrypt '' owner 256 --"},
        {"aes-256-clear-metadata", "--encrypt '' owner 256 --cleartext-metadata --"},
        {"aes-256-object-streams", "--object-streams=generate --encrypt '' owner 256 --"},
        {"aes-256-revision-5", "--encrypt '' owner 256 --force-R5 --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        PD_DOCUMENT_TEXT copy = readDocument(encrypted(std::string(c.szName) + ".pdf", c.szArgs));
        // Stops at the first copy that does not open, since its empty pages would only add a
        // misleading mismatch.
        ASSERT_EQ(PD_STATUS_OK, copy.nStatus) << copy.strReason;
        EXPECT_EQ(m_plain.pages, copy.pages);
        EXPECT_EQ(m_plain.strFonts, copy.strFonts);
    }
}

TEST_F(EncryptionTest, PermissionsAndPasswords)
{
    std::string strNoExtract = encrypted("no-extract.pdf", "--encrypt '' owner 256 --extract=n --");
    std::string strUser = encrypted("user.pdf", "--encrypt user owner 128 --use-aes=y --");
    std::string strOwnerEmpty = encrypted("owner-empty.pdf", "--encrypt '' '' 128 --use-aes=y --extract=n --");

    // The fields are the record's size, the flags and the password; a null password means that
    // none is given.
    PD_OPEN_OPTIONS ignore = {sizeof(PD_OPEN_OPTIONS), PD_OPEN_IGNORE_PERMISSIONS, nullptr};
    PD_OPEN_OPTIONS owner = {sizeof(PD_OPEN_OPTIONS), 0, "owner"};
    PD_OPEN_OPTIONS user = {sizeof(PD_OPEN_OPTIONS), 0, "user"};
    PD_OPEN_OPTIONS wrong = {sizeof(PD_OPEN_OPTIONS), 0, "wrong"};

    // Extraction forbidden: PdOpen refuses and says why; ignoring the
    // permissions or the owner password opens it.
    PD_DOCUMENT_TEXT refused = readDocument(strNoExtract);
    EXPECT_EQ(PD_STATUS_FAILED, refused.nStatus);
    EXPECT_EQ(PD_REASON_NO_EXTRACTION, refused.nReason);
    EXPECT_EQ("encrypted: the document's permissions do not allow text extraction", refused.strReason);
    // Starts at 7 so that the check for 0 proves PdOpen cleared it.
    PdHandle handle = 7;
    EXPECT_EQ(PD_STATUS_FAILED, PdOpen(strNoExtract.c_str(), &handle));
    EXPECT_EQ(0u, handle);
    EXPECT_EQ(m_plain.pages, readDocument(strNoExtract, &ignore).pages);
    EXPECT_EQ(m_plain.pages, readDocument(strNoExtract, &owner).pages);
    // A wrong password does not hide the empty user password: the file still opens with that one,
    // so the refusal names the permissions and not the password.
    EXPECT_EQ(PD_REASON_NO_EXTRACTION, readDocument(strNoExtract, &wrong).nReason);

    // A user password: needed, and enough.
    PD_DOCUMENT_TEXT needed = readDocument(strUser);
    EXPECT_EQ(PD_REASON_PASSWORD_NEEDED, needed.nReason);
    EXPECT_EQ("encrypted: a password is needed", needed.strReason);
    // Ignoring permissions supplies no key, so this file still asks for its password.
    EXPECT_EQ(PD_REASON_PASSWORD_NEEDED, readDocument(strUser, &ignore).nReason);
    EXPECT_EQ(PD_REASON_PASSWORD_NEEDED, readDocument(strUser, &wrong).nReason);
    EXPECT_EQ(m_plain.pages, readDocument(strUser, &user).pages);
    EXPECT_EQ(m_plain.pages, readDocument(strUser, &owner).pages);

    // The empty owner password opens whatever the permissions.
    EXPECT_EQ(m_plain.pages, readDocument(strOwnerEmpty).pages);

    // A record too short for its flags is refused; null options are PdOpen's.
    PD_OPEN_OPTIONS tooShort = {4, PD_OPEN_IGNORE_PERMISSIONS, nullptr};
    // Four bytes cover only the size field. Had the ignore flag been honoured all the same, the
    // file would have opened.
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, readDocument(strNoExtract, &tooShort).nReason);
    EXPECT_EQ(PD_REASON_NO_EXTRACTION, readDocument(strNoExtract, nullptr).nReason);
}

TEST_F(EncryptionTest, UnsupportedHandlerIsNamed)
{
    std::string strBytes = twoPageDocument();
    std::string strPath = encrypted("aes.pdf", "--encrypt '' owner 128 --use-aes=y --");
    std::ifstream in(strPath, std::ios::binary);
    std::string strCopy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same length, so that every offset stays right.
    size_t nAt = strCopy.find("/V 4");
    // The search relies on qpdf leaving the encryption dictionary readable, with one space between
    // key and number. The digit is then at nAt + 3, after '/', 'V' and the space.
    ASSERT_NE(std::string::npos, nAt);
    strCopy[nAt + 3] = '3';
    PD_DOCUMENT_TEXT out = readDocument(m_dir.write("v3.pdf", strCopy));
    EXPECT_EQ(PD_REASON_UNSUPPORTED_ENCRYPTION, out.nReason);
    // Only V was altered, so the message shows V 3 beside the untouched R 4.
    EXPECT_EQ("encrypted with an unsupported security handler (Filter Standard, V 3, R 4)", out.strReason);
}

// Every corpus copy encrypted with 40-bit RC4 gives its twin's letters.
TEST(EncryptedCorpus, Rc4CopiesGiveTheLettersOfTheirTwins)
{
    const std::string strCorpus = VELMOR_CORPUS_DIR;
    std::vector<std::string> names;
    for (const char* szName : {"cups-filters-form_russian", "pdfjs-issue7014", "pdfjs-standard_fonts",
                               "texlive-japanese-test-jlreq"}) {
        // Only the encrypted copy decides whether a name is taken. If its plain twin is absent the
        // test fails at the open below instead of passing over it.
        if (std::ifstream(strCorpus + "/" + szName + ".rc4.pdf").good())
            names.push_back(szName);
    }
    if (names.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(PD_STATUS_OK, PdInit());
    for (const std::string& strName : names) {
        SCOPED_TRACE(strName);
        PD_DOCUMENT_TEXT plain = readDocument(strCorpus + "/" + strName + ".pdf");
        PD_DOCUMENT_TEXT copy = readDocument(strCorpus + "/" + strName + ".rc4.pdf");
        ASSERT_EQ(PD_STATUS_OK, plain.nStatus);
        ASSERT_EQ(PD_STATUS_OK, copy.nStatus);
        EXPECT_EQ(plain.pages, copy.pages);
        EXPECT_EQ(plain.strFonts, copy.strFonts);
    }
}
