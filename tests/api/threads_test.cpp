// Exported calls from several threads at once: on different documents, and
// on one document shared by all of them. Every answer must be the one a
// single thread gets; the sanitizer builds (address and thread) check that
// nothing is corrupted underneath.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pd_pdf_writer.h"
#include "pd_temp_dir.h"
#include "velmor/kelvane.h"
#include "velmor/velmor_ext.h"

namespace {

const int THREADS = 8;

// A few pages of text in two fonts, different for each seed.
std::string documentOf(int nSeed)
{
    // Objects 3 to 5 are the pages and 8 to 10 their content streams: page object 3 + i names
    // stream 8 + i, so both loops must keep the same offsets. The pages inherit MediaBox and
    // Resources from object 2.
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] "
                   "/Resources << /Font << /F1 6 0 R /F2 7 0 R >> >> >>");
    for (int i = 0; i < 3; ++i)
        w.addObject(3 + i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(8 + i) + " 0 R >>");
    w.addObject(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.addObject(7, "<< /Type /Font /Subtype /TrueType /BaseFont /Courier-Bold >>");
    // Pages 0 and 2 use /F1, page 1 uses /F2. With seed 3 the second page gets "/F2 14 Tf" and the
    // text "Document 3 page 2", so a mix-up of documents or pages shows in the letters.
    for (int i = 0; i < 3; ++i)
        w.addStream(8 + i, "", "BT /F" + std::to_string(1 + i % 2) + " " + std::to_string(10 + nSeed + i) +
                                   " Tf 72 700 Td (Document " + std::to_string(nSeed) + " page " +
                                   std::to_string(i + 1) + ") Tj 0 -40 Td (more text here) Tj ET\n");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Everything a document answers, as bytes.
std::string answersOf(PdHandle handle, uint32_t nPages)
{
    // Holds raw struct bytes, zero bytes included, which std::string keeps and compares over the
    // full length. A failed call returns a short fixed text instead.
    std::string strOut;
    for (uint32_t i = 0; i < nPages; ++i) {
        PD_LETTER* pLetters = nullptr;
        uint32_t nCount = 0;
        if (PdGetLetters(handle, i, &pLetters, &nCount) != PD_STATUS_OK)
            return "letters failed";
        // Copied at once, because the next PdGetLetters on this handle ends the life of the array.
        strOut.append(reinterpret_cast<const char*>(pLetters), nCount * sizeof(PD_LETTER));
        PD_PAGE_BOX box;
        if (PdGetPageBox(handle, i, &box) != PD_STATUS_OK)
            return "box failed";
        strOut.append(reinterpret_cast<const char*>(&box), sizeof box);
    }
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t nFonts = 0;
    uint8_t bUndecodable = 0;
    if (PdGetFonts(handle, &pFonts, &nFonts, &bUndecodable) != PD_STATUS_OK)
        return "fonts failed";
    strOut.append(reinterpret_cast<const char*>(pFonts), nFonts * sizeof(PD_FONT_INFO));
    KlvFree(pFonts);
    char szPath[PD_MATCHED_PATH_SIZE];
    double dX = 0, dY = 0;
    uint32_t dwProgram = 0;
    PdGetMatchedFontFile(handle, "Helvetica", szPath, &dX, &dY, &dwProgram);
    return strOut + szPath;
}

// Each call opens and closes its own handle, so threads running this share none, even when they
// read the same file.
std::string readWhole(const std::string& strPath)
{
    PdHandle handle = 0;
    if (PdOpen(strPath.c_str(), &handle) != PD_STATUS_OK)
        return "open failed";
    std::string strOut = answersOf(handle, 3);
    PdClose(handle);
    return strOut;
}

} // namespace

TEST(Threads, DifferentDocumentsAtOnce)
{
    ASSERT_EQ(PD_STATUS_OK, PdInit());
    PD_TEMP_DIR dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> paths, expected;
    for (int i = 0; i < THREADS; ++i) {
        paths.push_back(dir.write("doc" + std::to_string(i) + ".pdf", documentOf(i)));
        expected.push_back(readWhole(paths.back()));
        // Catches a baseline that is only an error text: "letters failed" has 14 characters, and
        // threads failing the same way would otherwise match it.
        ASSERT_GT(expected.back().size(), 100u);
    }
    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it. The rest is captured by reference, so
    // the threads must be joined before these locals go away.
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                // Thread 6 in round 3 reads document 9 % 8 = 1. Twenty rounds take each thread
                // through all eight documents at least twice.
                int nDoc = (t + k) % THREADS;
                if (readWhole(paths[nDoc]) != expected[nDoc])
                    ++nWrong;
                // The reason is the calling thread's own.
                PdHandle handle = 0;
                // The left side runs first, so the reason is read right after this thread's own
                // failed open, while other threads may be opening files that exist.
                if (PdOpen(dir.file("missing.pdf").c_str(), &handle) != PD_STATUS_FAILED ||
                    PdGetLastReason() != PD_REASON_NO_SUCH_FILE)
                    ++nWrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, nWrong.load());
}

TEST(Threads, OneDocumentSharedByAll)
{
    ASSERT_EQ(PD_STATUS_OK, PdInit());
    PD_TEMP_DIR dir;
    ASSERT_TRUE(dir.ok());
    std::string strPath = dir.write("shared.pdf", documentOf(3));
    PdHandle handle = 0;
    ASSERT_EQ(PD_STATUS_OK, PdOpen(strPath.c_str(), &handle));
    // What each page gives a single thread: its letter count.
    uint32_t anCounts[3];
    // Filled before the threads start and only read by them, so the counts need no lock.
    for (uint32_t i = 0; i < 3; ++i) {
        PD_LETTER* pLetters = nullptr;
        ASSERT_EQ(PD_STATUS_OK, PdGetLetters(handle, i, &pLetters, &anCounts[i]));
        ASSERT_GT(anCounts[i], 0u);
    }
    // The letter array is valid until the next PdGetLetters on the handle by
    // any thread: threads sharing a handle compare the counts they are given.
    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 50; ++k) {
                // Thread 7 in round 1 asks for page 8 % 3 = 2, so the threads keep asking the one
                // handle for different pages.
                uint32_t nPage = uint32_t(t + k) % 3;
                PD_LETTER* pLetters = nullptr;
                uint32_t nCount = 0;
                if (PdGetLetters(handle, nPage, &pLetters, &nCount) != PD_STATUS_OK || nCount != anCounts[nPage])
                    ++nWrong;
                PD_FONT_INFO* pFonts = nullptr;
                uint32_t nFonts = 0;
                uint8_t bUndecodable = 0;
                if (PdGetFonts(handle, &pFonts, &nFonts, &bUndecodable) != PD_STATUS_OK || nFonts != 2)
                    ++nWrong;
                // The font array, unlike the letters, is the calling thread's own to free.
                KlvFree(pFonts);
                PD_PDF_FONT font;
                if (PdGetPdfFont(handle, 0, &font) != PD_STATUS_OK)
                    ++nWrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, nWrong.load());
    // Closed only after the joins, since every thread uses this handle until it ends.
    EXPECT_EQ(PD_STATUS_OK, PdClose(handle));
}
