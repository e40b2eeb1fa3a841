#include "pd_deflate.h"

#include <stdexcept>
#include <vector>

#include <zlib.h>

std::string deflated(const std::string& strData)
{
    uLongf nSize = compressBound(uLong(strData.size()));
    std::string strOut(nSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&strOut[0]), &nSize, reinterpret_cast<const Bytef*>(strData.data()),
                  uLong(strData.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    strOut.resize(nSize);
    return strOut;
}

std::string deflatedZeros(size_t nBytes)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::vector<Bytef> zeros(1 << 20, 0);
    std::string strOut;
    Bytef abOut[1 << 16];
    size_t nLeft = nBytes;
    int nFlush = Z_NO_FLUSH;
    do {
        size_t nIn = nLeft < zeros.size() ? nLeft : zeros.size();
        z.next_in = zeros.data();
        z.avail_in = uInt(nIn);
        nLeft -= nIn;
        nFlush = nLeft == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = abOut;
            z.avail_out = sizeof abOut;
            deflate(&z, nFlush);
            strOut.append(reinterpret_cast<char*>(abOut), sizeof abOut - z.avail_out);
        } while (z.avail_out == 0);
    } while (nFlush != Z_FINISH);
    deflateEnd(&z);
    return strOut;
}
