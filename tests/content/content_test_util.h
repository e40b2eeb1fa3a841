/*
 * Turns content interpretation into text that a test can compare. A test gives
 * CPD_RECORDING_HANDLER a string or a byte source, runAll drives processCommand until it returns
 * zero or less, and the overridden operations append one entry per call to m_log, which joined
 * makes into a single string. The numbers and objects in those entries are written by num and
 * describe. PD_TEST_DOC supplies real streams for content sources: it writes a small PDF to a
 * temporary file and opens it, and tests check read() before asking for its objects.
 */
#pragma once
// Helpers shared by the content tests: a handler that writes every call it
// receives into a log, object parsing from text, and documents built with the
// test PDF writer.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "content/pd_content_handler.h"
#include "doc/pd_doc.h"
#include "filters/pd_reader.h"
#include "objects/pd_obj.h"
#include "objects/pd_parser.h"
#include "support/pd_pdf_writer.h"

struct ObjDeleter {
    void operator()(CPD_OBJ* p) const { delete p; }
};
using ObjPtr = std::unique_ptr<CPD_OBJ, ObjDeleter>;

// One object parsed from text (file mode, no document: no references).
inline CPD_OBJ* parseText(const std::string& strText)
{
    CPD_PARSER parser(nullptr, new CPD_MEMORY_SOURCE(strText.data(), static_cast<uint32_t>(strText.size())),
                      nullptr);
    return parser.parseObject(nullptr);
}

inline std::string num(double d)
{
    // Six significant digits without trailing zeros keep the expected logs short: 10.5 stays
    // "10.5", and the real 1.0 prints as "1", just as the integer does. The log therefore does not
    // tell the two kinds apart.
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%g", d);
    return sz;
}

inline std::string describe(const CPD_OBJ* pObj)
{
    // A null pointer prints as "null", which is how scn without a pattern appears. An object of a
    // kind not listed below prints its kind number, so an unexpected operand still shows up in the
    // log.
    if (!pObj)
        return "null";
    switch (pObj->kind()) {
    case PD_KIND_NAME:
        return "/" + std::string(static_cast<const CPD_NAME*>(pObj)->text());
    case PD_KIND_INT:
        return num(static_cast<const CPD_INT*>(pObj)->value());
    case PD_KIND_REAL:
        return num(static_cast<const CPD_REAL*>(pObj)->value());
    case PD_KIND_DICT:
        return "dict";
    default:
        return "kind" + std::to_string(pObj->kind());
    }
}

// Logs the calls it gets as "op arg arg". Operations named in m_strFailOn
// return false. The inline image operation reads m_nImageBytes bytes through
// the data reader into the log, then skips the rest of the data.
class CPD_RECORDING_HANDLER : public CPD_CONTENT_HANDLER {
public:
    // The base class is constructed before m_strContent exists, so it starts with no source. The
    // body attaches one once the string has been copied, and the source points at that copy and
    // not at the caller's argument.
    explicit CPD_RECORDING_HANDLER(const std::string& strContent)
        : CPD_CONTENT_HANDLER(nullptr), m_strContent(strContent)
    {
        setSource(new CPD_MEMORY_SOURCE(m_strContent.data(), static_cast<uint32_t>(m_strContent.size())));
    }
    // For content read from a source made elsewhere (taken over).
    CPD_RECORDING_HANDLER(PD_BYTE_SOURCE* pSource, int) : CPD_CONTENT_HANDLER(pSource) {}

    // Every processCommand result until the end, and the log joined by "; ".
    std::string runAll(std::vector<int>* pResults = nullptr)
    {
        // The limit ends the test even if the interpreter stops advancing. The result is stored
        // before the check, so the list includes the final zero or negative value.
        for (int i = 0; i < 1000000; ++i) {
            int n = processCommand();
            if (pResults)
                pResults->push_back(n);
            if (n <= 0)
                break;
        }
        return joined();
    }
    std::string joined() const
    {
        std::string s;
        for (const std::string& e : m_log)
            s += (s.empty() ? "" : "; ") + e;
        return s;
    }

    bool setLineWidth(double w) override { return log("w " + num(w)); }
    bool setLineCap(int32_t n) override { return log("J " + num(n)); }
    bool setDash(uint32_t n, const double* p, double d) override
    {
        std::string s = "d [";
        for (uint32_t i = 0; i < n; ++i)
            s += (i ? " " : "") + num(p[i]);
        return log(s + "] " + num(d));
    }
    bool setExtGState(CPD_OBJ* p) override { return log("gs " + describe(p)); }
    bool saveState() override { return log("q"); }
    bool restoreState() override { return log("Q"); }
    bool concatMatrix(const double* p) override { return log("cm " + six(p)); }
    bool curveTo(double a, double b, double c, double d, double e, double f) override
    {
        // The six numbers are put in one array so that the entry has the same form as a matrix,
        // for example "c (1 2 3 4 5 6)".
        double ad[6] = {a, b, c, d, e, f};
        return log("c " + six(ad));
    }
    bool beginText() override { return log("BT"); }
    bool endText() override { return log("ET"); }
    bool setFont(CPD_OBJ* p, double d) override { return log("Tf " + describe(p) + " " + num(d)); }
    bool setRenderMode(int32_t n) override { return log("Tr " + num(n)); }
    bool moveText(double x, double y) override { return log("Td " + num(x) + " " + num(y)); }
    bool setTextMatrix(const double* p) override { return log("Tm " + six(p)); }
    bool showText(uint32_t n, const uint8_t* p) override { return log("Tj " + str(n, p)); }
    bool nextLineShowText(uint32_t n, const uint8_t* p) override { return log("' " + str(n, p)); }
    bool nextLineShowTextSpaced(double aw, double ac, uint32_t n, const uint8_t* p) override
    {
        return log("\" " + num(aw) + " " + num(ac) + " " + str(n, p));
    }
    bool showTextElement(uint32_t n, const uint8_t* p) override { return log("TJs " + str(n, p)); }
    bool adjustText(double d) override { return log("TJn " + num(d)); }
    bool setFillColor(uint32_t n, const double* p) override { return log("sc " + values(n, p)); }
    bool setFillColorN(uint32_t n, const double* p, CPD_OBJ* pPattern) override
    {
        return log("scn " + values(n, p) + " " + describe(pPattern));
    }
    bool setFillRGB(double r, double g, double b) override
    {
        return log("rg " + num(r) + " " + num(g) + " " + num(b));
    }
    bool paintXObject(CPD_OBJ* p) override { return log("Do " + describe(p)); }
    bool beginMarkedContentProps(CPD_OBJ* pTag, CPD_OBJ* pProps) override
    {
        return log("BDC " + describe(pTag) + " " + describe(pProps));
    }
    bool inlineImage(CPD_DICT* pDict, CPD_READER* pData) override
    {
        // W is looked up under its short key, so an image without /W logs "BI W=null".
        std::string s = "BI W=" + describe(pDict->getKey("W")) + " [";
        for (int i = 0; i < m_nImageBytes; ++i) {
            int c = pData->readByte();
            // A negative byte is the end of the decoded data, so an image shorter than
            // m_nImageBytes gives a shorter entry and no error.
            if (c < 0)
                break;
            s += static_cast<char>(c);
        }
        log(s + "]");
        // The failure is tested separately because the result of log is not used above. Returning
        // here leaves the image data unread.
        if (m_strFailOn == "BI")
            return false;
        // The interpreter goes on after EI, so whatever the loop did not read has to be passed
        // over first.
        return skipInlineData(pDict, pData);
    }

    std::vector<std::string> m_log;
    // Holds one operation name as it appears in the log, such as "w" or "TJn"; when empty, log
    // returns true for every entry.
    std::string m_strFailOn;
    // The default of 0 logs an image with empty brackets and leaves all of its data to
    // skipInlineData.
    int m_nImageBytes = 0;

private:
    bool log(const std::string& s)
    {
        // The entry is written before the result is chosen, so a failing call appears in the log
        // too.
        m_log.push_back(s);
        // The blank added to the name makes the whole operation name match: "TJ" does not stop
        // "TJn 5", while "TJn" does.
        return m_strFailOn.empty() || s.compare(0, m_strFailOn.size() + 1, m_strFailOn + " ") != 0;
    }
    static std::string six(const double* p) { return values(6, p); }
    static std::string values(uint32_t n, const double* p)
    {
        std::string s;
        for (uint32_t i = 0; i < n; ++i)
            s += (i ? " " : "") + num(p[i]);
        return "(" + s + ")";
    }
    static std::string str(uint32_t n, const uint8_t* p)
    {
        // The length is passed explicitly, so zero bytes inside a string stay in the log.
        return "<" + std::string(reinterpret_cast<const char*>(p), n) + ">";
    }

    std::string m_strContent;
};

// A one-page document whose page holds strPageEntries, whose objects from 10
// on are the given streams (entries, data), plus further numbered objects.
// The file stays while the object lives.
class PD_TEST_DOC {
public:
    PD_TEST_DOC(const std::string& strPageEntries,
                const std::vector<std::pair<std::string, std::string>>& streams = {},
                const std::vector<std::pair<uint32_t, std::string>>& objects = {})
    {
        PD_PDF_WRITER w;
        w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
        w.addObject(3, "<< /Type /Page /Parent 2 0 R " + strPageEntries + " >>");
        // Streams are numbered in the order given, so the first is 10 0 R and the second 11 0 R in
        // strPageEntries. Further objects need numbers other than these and 1 to 3.
        uint32_t nNum = 10;
        for (const auto& s : streams)
            w.addStream(nNum++, s.first, s.second);
        for (const auto& o : objects)
            w.addObject(o.first, o.second);
        w.setTrailer("/Root 1 0 R");
        m_pFile.reset(new PD_TEMP_PDF(w.build()));
        m_pDoc.reset(new PD_DOC);
        // The result is kept and not checked here; a constructor cannot use ASSERT macros, so the
        // tests compare read() with 0.
        m_nRead = m_pDoc->StartRead(m_pFile->path());
    }
    PD_DOC* doc() { return m_pDoc.get(); }
    int read() const { return m_nRead; }
    // Object (num 0) of the document, resolved through its cache.
    CPD_OBJ* object(uint32_t nNum) { return *m_pDoc->lookup(nNum, 0); }
    CPD_OBJ* page() { return object(3); }

private:
    // Members are destroyed in reverse order, so the document goes before the file it was opened
    // from; keep this order.
    std::unique_ptr<PD_TEMP_PDF> m_pFile;
    std::unique_ptr<PD_DOC> m_pDoc;
    int m_nRead = -1;
};
