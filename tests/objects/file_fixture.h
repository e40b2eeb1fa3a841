#pragma once

#include <string>

#include "filters/pd_stream.h"
#include "host/moska/moska.h"
#include "objects/pd_cache.h"
#include "objects/pd_parser.h"
#include "support/pd_pdf_writer.h"

// Catalog, page tree and one page, as objects 1 to 3.
inline PD_PDF_WRITER onePageDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R >>");
    w.setTrailer("/Root 1 0 R");
    return w;
}

// A cache over a file written from the given bytes, read through the host file
// stream as a document reads it.
class OPENED_FILE {
public:
    explicit OPENED_FILE(const std::string& strBytes) : m_tmp(strBytes)
    {
        m_file.Open(m_tmp.path(), CFMStreamExcp::MODE_READ_EXISTING);
        m_cache.setStreamFactory(&m_streams);
        m_cache.m_pParser.reset(new CPD_PARSER(&m_cache, &m_file));
    }
    ~OPENED_FILE() { m_cache.m_pParser.reset(); }
    PD_OBJ_CACHE& cache() { return m_cache; }
    CPD_PARSER& parser() { return *m_cache.m_pParser; }
    // The object (number, generation), loaded on demand.
    CPD_OBJ* get(uint32_t nNum, uint32_t nGen = 0) { return *m_cache.lookup(nNum, nGen); }

private:
    PD_TEMP_PDF m_tmp;
    CFMStreamExcp m_file;
    CPD_FILE_STREAM_FACTORY m_streams;
    PD_OBJ_CACHE m_cache;
};
