#pragma once
// What the object layer knows of streams: a stream object with its dictionary
// and its decoded bytes, and the factory the file parser makes streams with.
// The filter layer implements both (CPD_STREAM, CPD_FILE_STREAM_FACTORY); the
// document hands its factory to its cache.

#include <cstdint>
#include <memory>

#include "objects/pd_data_reader.h"
#include "objects/pd_obj.h"

class CPD_OBJECT_KEY;

// A stream object: its dictionary, without the entries that say where and
// how its data is stored, and a new reader of its decoded bytes on demand.
class CPD_STREAM_BASE : public CPD_OBJ {
public:
    enum { KIND = PD_KIND_STREAM };

    int kind() const override { return PD_KIND_STREAM; }

    // Null when nothing else was in the dictionary.
    CPD_DICT* dict() const { return m_pDict.get(); }
    // The dictionary taken out (the caller's now); the stream keeps none.
    CPD_DICT* takeDict() { return m_pDict.release(); }
    // A new reader of the decoded bytes, or null when none can be made.
    virtual std::unique_ptr<CPD_DATA_READER> openData() = 0;

    std::unique_ptr<CPD_DICT> m_pDict;
};

// Makes the streams that the file parser meets.
class CPD_STREAM_FACTORY {
public:
    CPD_STREAM_FACTORY() {}
    CPD_STREAM_FACTORY(const CPD_STREAM_FACTORY&) = delete;
    CPD_STREAM_FACTORY& operator=(const CPD_STREAM_FACTORY&) = delete;
    virtual ~CPD_STREAM_FACTORY() {}

    // The stream of dictionary pDict (taken: deleted here even if this
    // throws) whose data begins at byte nOffset of the file pszPath. pKey is
    // the object's decryption key, or null.
    virtual CPD_STREAM_BASE* makeStream(CPD_DICT* pDict, const char* pszPath, uint32_t nOffset,
                                        CPD_OBJECT_KEY* pKey) = 0;
};
