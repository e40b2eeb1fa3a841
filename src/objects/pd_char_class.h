#pragma once
// The lexer's character classes, for every reader of PDF syntax (the parser,
// the cross-reference and repair scans, the hex and ASCII85 decoders).

// Signed-char rule of the format: bytes 0..32 and 128..255 are white.
inline bool isWhiteByte(int b)
{
    return static_cast<signed char>(static_cast<unsigned char>(b)) <= 32;
}

// The delimiters % ( ) < > [ ] { } /.
inline bool isDelimByte(int b)
{
    switch (b) {
    case '%': case '(': case ')': case '<': case '>':
    case '[': case ']': case '{': case '}': case '/':
        return true;
    default:
        return false;
    }
}

// The value of a hexadecimal digit (either case), -1 for any other byte.
inline int hexDigitValue(int b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}
