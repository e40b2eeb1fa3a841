#pragma once
// A small PDF writer for test fixtures: objects are added by number with their
// text, and build() lays them out with a classic cross-reference table whose
// offsets are computed, a trailer, "startxref" and "%%EOF". Options produce the
// damaged and unusual files the reader must cope with.
//
//   PD_PDF_WRITER w;
//   w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
//   w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
//   w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
//   w.setTrailer("/Root 1 0 R");
//   PD_TEMP_PDF file(w.build());   // file.path() until the object goes away

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PD_PDF_WRITER {
public:
    PD_PDF_WRITER();

    // "%PDF-1.4" by default (a binary comment line follows it unless disabled).
    void setHeader(const std::string& strHeader) { m_strHeader = strHeader; }
    void setBinaryComment(bool bOn) { m_bBinaryComment = bOn; }
    // Bytes written before the header (offsets then count from the file start).
    void setLeadingBytes(const std::string& strBytes) { m_strLeading = strBytes; }
    // End of line after "obj", the object text and "endobj" ("\n" by default).
    void setLineEnd(const std::string& strEol) { m_strEol = strEol; }

    // "num gen obj" EOL text EOL "endobj" EOL, in the current section.
    void addObject(uint32_t nNum, const std::string& strText, uint32_t nGen = 0);
    // A stream object: "<< entries /Length n >>" (n = data size unless
    // nLength >= 0), "stream" LF, the data, LF "endstream".
    void addStream(uint32_t nNum, const std::string& strEntries, const std::string& strData,
                   int64_t nLength = -1, uint32_t nGen = 0);
    // Bytes written as they are at the current place (no table entry).
    void addRaw(const std::string& strBytes);
    // A free entry in the current section's table.
    void addFreeEntry(uint32_t nNum, uint32_t nGen, uint32_t nNextFree = 0);

    // Trailer entries of the current section ("/Root 1 0 R ..."); /Size and,
    // for an update, /Prev are added unless setAutoEntries(false).
    void setTrailer(const std::string& strEntries);
    void setAutoEntries(bool bOn) { m_bAutoEntries = bOn; }

    // Starts an incremental update: what is added next goes into a new section
    // appended after the current one, with its own table and trailer.
    void beginUpdate();

    // Table options of the current section.
    void setWriteXref(bool bOn);                     // false: no table, no trailer
    void setOneSubsectionPerEntry(bool bOn);         // "n 1" before every entry
    void setXrefTextOverride(const std::string& s);  // the whole table and trailer text

    // Writes this offset into the table for (num, gen) instead of the real one
    // (real offset + delta).
    void shiftOffset(uint32_t nNum, int64_t nDelta, uint32_t nGen = 0);
    void setOffset(uint32_t nNum, uint64_t nOffset, uint32_t nGen = 0);

    // Tail options (after the last section).
    void setWriteStartxref(bool bOn) { m_bStartxref = bOn; }
    void setStartxrefValue(int64_t nValue) { m_nStartxrefOverride = nValue; m_bOverride = true; }
    void setWriteEof(bool bOn) { m_bEof = bOn; }
    void setTrailingBytes(const std::string& s) { m_strTrailing = s; }

    // The whole file.
    std::string build();

    // After build(): where things were written.
    uint64_t offsetOf(uint32_t nNum, uint32_t nGen = 0) const;  // the object header
    uint64_t xrefOffset(size_t nSection) const;                 // "xref" keyword
    uint64_t trailerOffset(size_t nSection) const;              // "trailer" keyword
    uint64_t dataOffset(uint32_t nNum, uint32_t nGen = 0) const; // first stream byte
    size_t sectionCount() const { return m_sections.size(); }

private:
    struct Item {
        enum { OBJECT, RAW, FREE } eKind;
        uint32_t nNum, nGen, nNextFree;
        std::string strText;
        bool bStream;
        size_t nDataPos; // stream data start within strText
    };
    struct Section {
        std::vector<Item> items;
        std::string strTrailer;
        bool bXref = true;
        bool bOneEach = false;
        bool bOverrideText = false;
        std::string strOverride;
        uint64_t nXrefPos = 0, nTrailerPos = 0;
    };
    Section& current() { return m_sections.back(); }
    static uint64_t key(uint32_t nNum, uint32_t nGen) { return (uint64_t)nNum << 32 | nGen; }

    std::string m_strHeader, m_strLeading, m_strEol, m_strTrailing;
    bool m_bBinaryComment, m_bAutoEntries, m_bStartxref, m_bEof, m_bOverride;
    int64_t m_nStartxrefOverride;
    std::vector<Section> m_sections;
    std::map<uint64_t, int64_t> m_shift;
    std::map<uint64_t, uint64_t> m_fixed;
    std::map<uint64_t, uint64_t> m_offsets, m_dataOffsets;
};

// Writes bytes to a new file in the temporary directory and removes it when
// the object goes away.
class PD_TEMP_PDF {
public:
    explicit PD_TEMP_PDF(const std::string& strBytes, const char* szSuffix = ".pdf");
    ~PD_TEMP_PDF();
    PD_TEMP_PDF(const PD_TEMP_PDF&) = delete;
    PD_TEMP_PDF& operator=(const PD_TEMP_PDF&) = delete;
    const char* path() const { return m_strPath.c_str(); }

private:
    std::string m_strPath;
};
