#pragma once

#include <cstdint>

#include "objects/pd_byte_source.h"
#include "objects/pd_lexer.h"
#include "objects/pd_obj.h"

class CFMStreamExcp;
class CPD_OBJECT_KEY;
class CPD_STREAM_FACTORY;
class PD_OBJ_CACHE;

// The object parser over the lexer: arrays, dictionaries, indirect
// references and, in file mode, stream bodies, whose stream objects its
// stream factory makes (without one, a stream fails the parse). Made once per
// document for its file; the CMap reader and the content handlers parse
// through one in content mode.
class CPD_PARSER : public CPD_LEXER {
public:
    // Arrays and dictionaries nested deeper than this fail the parse: far beyond
    // real files, and it keeps hostile input from exhausting the stack.
    enum { MAX_NESTING = 256 };

    // Takes ownership of pSource. pDoc resolves references (null: none can be
    // resolved). szPath names the document file (kept up to 1023 characters).
    // The stream factory is the document's.
    CPD_PARSER(PD_OBJ_CACHE* pDoc, PD_BYTE_SOURCE* pSource, const char* szPath);
    // Over the document's file stream; the path comes from the stream.
    CPD_PARSER(PD_OBJ_CACHE* pDoc, CFMStreamExcp* pFile);
    ~CPD_PARSER() override;

    const char* getPath() const { return m_szPath; }
    PD_OBJ_CACHE* getDocument() const { return m_pDoc; }
    CPD_STREAM_FACTORY* streamFactory() const { return m_pStreams; }
    // Borrowed; null: streams fail the parse.
    void setStreamFactory(CPD_STREAM_FACTORY* pStreams) { m_pStreams = pStreams; }

    // Parses one object; on success *ppOut is the new object (null for the PDF
    // null) and the position is at the next token. On failure nothing is stored,
    // whatever was built is deleted, and the position is wherever reading stopped.
    // Strings are decrypted with pKey and streams receive it (null: none).
    bool parse(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey);
    // As parse, but a failure throws the integer 0.
    CPD_OBJ* parseObject(CPD_OBJECT_KEY* pKey);

    PD_OBJ_CACHE* m_pDoc;
    char m_szPath[1024];

protected:
    void sourceReplaced() override;

private:
    CPD_STREAM_FACTORY* m_pStreams;

    bool parseAt(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int nDepth);
    bool parseDict(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int nDepth);
    bool parseStreamBody(CPD_OBJ** ppOut, CPD_DICT* pDict, CPD_OBJECT_KEY* pKey);
    bool parseArray(CPD_OBJ** ppOut, CPD_OBJECT_KEY* pKey, int nDepth);
    bool parseNumber(CPD_OBJ** ppOut, int c);
    bool parseReference(CPD_OBJ** ppOut, PD_NUMBER_TOKEN* pToken);
    bool endKeywordAfterWhite(uint32_t nPos, uint32_t* pAfter);
    uint32_t findStreamEnd(uint32_t nFrom, bool* pbStream);

    // The last findStreamEnd: no end keyword starts in [m_nEndScanFrom,
    // m_nEndScanHit), so a later search from inside that range has its answer.
    uint32_t m_nEndScanFrom = 0;
    uint32_t m_nEndScanHit = 0;
    bool m_bEndScanStream = false;
    bool m_bEndScanValid = false;
};
