#pragma once

#include <cstddef>
#include <cstdint>

// Bytes read in order, a block at a time: the decoded data of a stream.
class CPD_DATA_READER {
public:
    CPD_DATA_READER() {}
    CPD_DATA_READER(const CPD_DATA_READER&) = delete;
    CPD_DATA_READER& operator=(const CPD_DATA_READER&) = delete;
    virtual ~CPD_DATA_READER() {}

    // Stores up to n of the next bytes; fewer only at the end of the data.
    virtual size_t readBlock(uint8_t* pBuf, size_t n) = 0;
};
