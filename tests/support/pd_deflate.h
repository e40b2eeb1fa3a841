#pragma once
// Deflate for test fixtures: Flate streams, and bombs that expand a few
// kilobytes into gigabytes.

#include <cstdint>
#include <string>

// The zlib stream (header, deflate data, checksum) of strData: zlib's, level 9.
std::string deflated(const std::string& strData);
// The zlib stream of strBefore, nZeros zero bytes and strAfter, written
// directly (fixed codes, a 258-byte copy per 13 bits) in time proportional
// to the compressed size: three gigabytes take 20 MB and a fraction of a
// second, where deflate itself needs many seconds. Deflating the result
// again shrinks it by another factor of a thousand.
std::string deflatedZeros(uint64_t nZeros, const std::string& strBefore = "", const std::string& strAfter = "");
