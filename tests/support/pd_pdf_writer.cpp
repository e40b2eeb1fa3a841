/*
 * Collects objects, raw bytes and table options in sections, then turns them into one byte string
 * in a single pass. The adders and the table options act on the newest section, so they must be
 * called before the next update begins. Building notes where each object, table and trailer lands,
 * and the offset queries answer from those notes, so they are useful only afterwards. A separate
 * class puts such bytes into a temporary file for readers that need a path.
 */
#include "support/pd_pdf_writer.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

PD_PDF_WRITER::PD_PDF_WRITER()
    : m_strHeader("%PDF-1.4"), m_strEol("\n"), m_bBinaryComment(true), m_bAutoEntries(true),
      m_bStartxref(true), m_bEof(true), m_bOverride(false), m_nStartxrefOverride(0)
{
    // One section exists from the start, so current() has an element to return before any update
    // begins.
    m_sections.emplace_back();
}

void PD_PDF_WRITER::addObject(uint32_t nNum, const std::string& strText, uint32_t nGen)
{
    Item item{Item::OBJECT, nNum, nGen, 0, strText, false, 0};
    current().items.push_back(item);
}

void PD_PDF_WRITER::addStream(uint32_t nNum, const std::string& strEntries,
                              const std::string& strData, int64_t nLength, uint32_t nGen)
{
    // A length of zero or more is written as given, even where it disagrees with the data; a
    // negative one stands for the real size.
    int64_t n = nLength >= 0 ? nLength : static_cast<int64_t>(strData.size());
    std::string strText = "<< " + strEntries + (strEntries.empty() ? "" : " ") + "/Length " +
                          std::to_string(n) + " >>\nstream\n";
    // Relative to the object's text, since its place in the file is known only in build().
    size_t nDataPos = strText.size();
    strText += strData + "\nendstream";
    Item item{Item::OBJECT, nNum, nGen, 0, strText, true, nDataPos};
    current().items.push_back(item);
}

void PD_PDF_WRITER::addRaw(const std::string& strBytes)
{
    Item item{Item::RAW, 0, 0, 0, strBytes, false, 0};
    current().items.push_back(item);
}

void PD_PDF_WRITER::addFreeEntry(uint32_t nNum, uint32_t nGen, uint32_t nNextFree)
{
    Item item{Item::FREE, nNum, nGen, nNextFree, std::string(), false, 0};
    current().items.push_back(item);
}

void PD_PDF_WRITER::setTrailer(const std::string& strEntries)
{
    current().strTrailer = strEntries;
}

void PD_PDF_WRITER::beginUpdate()
{
    m_sections.emplace_back();
}

void PD_PDF_WRITER::setWriteXref(bool bOn)
{
    current().bXref = bOn;
}

void PD_PDF_WRITER::setOneSubsectionPerEntry(bool bOn)
{
    current().bOneEach = bOn;
}

void PD_PDF_WRITER::setXrefTextOverride(const std::string& s)
{
    current().bOverrideText = true;
    current().strOverride = s;
}

void PD_PDF_WRITER::shiftOffset(uint32_t nNum, int64_t nDelta, uint32_t nGen)
{
    // Keyed by number and generation, not by section: the change applies in every section that
    // writes this pair.
    m_shift[key(nNum, nGen)] = nDelta;
}

void PD_PDF_WRITER::setOffset(uint32_t nNum, uint64_t nOffset, uint32_t nGen)
{
    m_fixed[key(nNum, nGen)] = nOffset;
}

// An entry is 20 bytes long, as the classic table requires: offset 17 in generation 0 gives
// "0000000017 00000 n " and a line feed. The widths are minimums, so an offset of more than ten
// digits makes the line longer.
static std::string entryLine(uint64_t nOffset, uint32_t nGen, char cType)
{
    char acLine[40];
    std::snprintf(acLine, sizeof acLine, "%010llu %05u %c \n",
                  static_cast<unsigned long long>(nOffset), nGen, cType);
    return acLine;
}

std::string PD_PDF_WRITER::build()
{
    std::string out = m_strLeading + m_strHeader + "\n";
    if (m_bBinaryComment)
        out += "%\xE2\xE3\xCF\xD3\n";
    // Positions from an earlier build are dropped, while the items stay, so more can be added and
    // the file built again.
    m_offsets.clear();
    m_dataOffsets.clear();
    // The highest object number so far plus one. It runs on across sections, so an update that
    // touches only low numbers still states the full size.
    uint32_t nSize = 1;
    // -1 until a table is written. Sections without a table leave it alone, so the next /Prev
    // points past them to the last table there is.
    int64_t nPrevXref = -1;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        // Keyed by number alone: if a section adds a number twice, both bodies are written but the
        // table lists only the later one.
        Section& sec = m_sections[s];
        // (number, generation) -> (offset, type) in table order
        std::map<uint32_t, std::pair<uint32_t, std::pair<uint64_t, char>>> table;
        // Object 0 heads the free list and belongs in the first table only; an explicit free entry
        // for 0 replaces it.
        if (s == 0)
            table[0] = {65535, {0, 'f'}};
        for (const Item& item : sec.items) {
            if (item.eKind == Item::RAW) {
                // Raw bytes get no entry, but they move everything after them, because offsets are
                // read from out as it grows.
                out += item.strText;
                continue;
            }
            if (item.nNum + 1 > nSize)
                nSize = item.nNum + 1;
            if (item.eKind == Item::FREE) {
                // For a free entry the offset column holds the number of the next free object.
                table[item.nNum] = {item.nGen, {item.nNextFree, 'f'}};
                continue;
            }
            uint64_t nOffset = out.size();
            // The true position is kept even when the table is made to say something else below.
            m_offsets[key(item.nNum, item.nGen)] = nOffset;
            out += std::to_string(item.nNum) + " " + std::to_string(item.nGen) + " obj" + m_strEol;
            // Must run before the text is appended, while out ends where that text will start.
            // With the default header a first stream object begins at 15; "1 0 obj" and its line
            // end take 8 bytes, and a 5-byte stream without other entries has nDataPos 23, so its
            // data starts at 46.
            if (item.bStream)
                m_dataOffsets[key(item.nNum, item.nGen)] = out.size() + item.nDataPos;
            out += item.strText + m_strEol + "endobj" + m_strEol;
            uint64_t nWritten = nOffset;
            auto itFixed = m_fixed.find(key(item.nNum, item.nGen));
            auto itShift = m_shift.find(key(item.nNum, item.nGen));
            // A fixed offset wins over a shift. The shift is added as a signed number, so a
            // negative delta points before the object.
            if (itFixed != m_fixed.end())
                nWritten = itFixed->second;
            else if (itShift != m_shift.end())
                nWritten = static_cast<uint64_t>(static_cast<int64_t>(nOffset) + itShift->second);
            table[item.nNum] = {item.nGen, {nWritten, 'n'}};
        }
        if (!sec.bXref)
            continue;
        sec.nXrefPos = out.size();
        if (sec.bOverrideText) {
            out += sec.strOverride;
            // The override replaces the table, the trailer and their automatic entries, yet still
            // counts as a table for a later /Prev and for startxref. Its trailer position is the
            // first "trailer" in the text, or 0 if there is none.
            size_t nAt = sec.strOverride.find("trailer");
            sec.nTrailerPos = nAt == std::string::npos ? 0 : sec.nXrefPos + nAt;
            nPrevXref = static_cast<int64_t>(sec.nXrefPos);
            continue;
        }
        out += "xref\n";
        // Consecutive numbers share a subsection.
        auto it = table.begin();
        while (it != table.end()) {
            auto itEnd = it;
            uint32_t nCount = 0;
            uint32_t nFirst = it->first;
            // Takes at least one entry, then goes on while the numbers have no gap: 0, 1, 2 and 5
            // give the subsections "0 3" and "5 1".
            do {
                ++itEnd;
                ++nCount;
            } while (!sec.bOneEach && itEnd != table.end() && itEnd->first == nFirst + nCount);
            out += std::to_string(nFirst) + " " + std::to_string(nCount) + "\n";
            for (; it != itEnd; ++it)
                out += entryLine(it->second.second.first, it->second.first, it->second.second.second);
        }
        sec.nTrailerPos = out.size();
        out += "trailer\n<<";
        if (m_bAutoEntries) {
            out += " /Size " + std::to_string(nSize);
            if (nPrevXref >= 0)
                out += " /Prev " + std::to_string(nPrevXref);
        }
        if (!sec.strTrailer.empty())
            out += " " + sec.strTrailer;
        out += " >>\n";
        nPrevXref = static_cast<int64_t>(sec.nXrefPos);
    }
    if (m_bStartxref) {
        // The caller's value comes first; without it the last table's offset is used, or 0 when no
        // table was written.
        int64_t nValue = m_bOverride ? m_nStartxrefOverride : nPrevXref < 0 ? 0 : nPrevXref;
        out += "startxref\n" + std::to_string(nValue) + "\n";
    }
    if (m_bEof)
        out += "%%EOF\n";
    out += m_strTrailing;
    return out;
}

uint64_t PD_PDF_WRITER::offsetOf(uint32_t nNum, uint32_t nGen) const
{
    auto it = m_offsets.find(key(nNum, nGen));
    if (it == m_offsets.end())
        throw std::logic_error("no such object in the built file");
    return it->second;
}

uint64_t PD_PDF_WRITER::dataOffset(uint32_t nNum, uint32_t nGen) const
{
    auto it = m_dataOffsets.find(key(nNum, nGen));
    if (it == m_dataOffsets.end())
        throw std::logic_error("no such stream in the built file");
    return it->second;
}

uint64_t PD_PDF_WRITER::xrefOffset(size_t nSection) const
{
    // at() throws for a section that does not exist. A section that has written no table reports
    // 0.
    return m_sections.at(nSection).nXrefPos;
}

uint64_t PD_PDF_WRITER::trailerOffset(size_t nSection) const
{
    return m_sections.at(nSection).nTrailerPos;
}

PD_TEMP_PDF::PD_TEMP_PDF(const std::string& strBytes, const char* szSuffix)
{
    const char* szDir = std::getenv("TMPDIR");
    std::string strTemplate = std::string(szDir && *szDir ? szDir : "/tmp") + "/velmor-test-XXXXXX" + szSuffix;
    // mkstemps writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero, and the suffix length to find them.
    std::vector<char> acName(strTemplate.begin(), strTemplate.end());
    acName.push_back(0);
    int fd = mkstemps(acName.data(), static_cast<int>(std::string(szSuffix).size()));
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    m_strPath = acName.data();
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        ssize_t n = write(fd, strBytes.data() + nDone, strBytes.size() - nDone);
        // The destructor does not run for an object whose constructor throws, so the file is
        // closed and removed here. A short write is no failure: the loop goes on from nDone.
        if (n <= 0) {
            close(fd);
            unlink(m_strPath.c_str());
            throw std::runtime_error("cannot write a temporary file");
        }
        nDone += static_cast<size_t>(n);
    }
    close(fd);
}

PD_TEMP_PDF::~PD_TEMP_PDF()
{
    unlink(m_strPath.c_str());
}
