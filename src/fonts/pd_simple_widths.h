#pragma once
// The FirstChar, LastChar and Widths entries of a simple font with a program
// (TrueType and Type 1), and the width sample the installed-font match reads.

#include <cstdint>

#include "objects/pd_obj.h"

class PD_ENCODING;
struct PD_WIDTH_SAMPLE;

// Reads FirstChar and LastChar (0 when missing, clamped to 16 bits) and the
// Widths array: numbers are taken (reals cut to integers), anything else is
// 0; at most 65535 entries. *ppWidths (host memory, the caller's) is set
// before the entries are read, so that a throwing lookup leaves nothing
// unowned; it stays untouched without a Widths array.
void readSimpleWidths(CPD_DICT* pDict, int16_t* pnFirstChar, int16_t* pnLastChar, int16_t** ppWidths,
                      uint16_t* pnWidths);

// Puts the widths of the codes FirstChar..LastChar into the sample slots of
// their characters (through pEncoding; without it the code is the
// character). Returns how many slots were filled.
int sampleSimpleWidths(PD_WIDTH_SAMPLE* pSample, const PD_ENCODING* pEncoding, int16_t nFirstChar,
                       int16_t nLastChar, const int16_t* pWidths, uint16_t nWidths);
