#pragma once
// zlib's deflate for test fixtures: Flate streams, and bombs that expand a
// few kilobytes into many megabytes.

#include <string>

// The zlib stream (header, deflate data, checksum) of strData, level 9.
std::string deflated(const std::string& strData);
// The zlib stream of nBytes zero bytes, made without holding them all.
std::string deflatedZeros(size_t nBytes);
