#pragma once
// Font name analysis: style flags from names and descriptor flags, and the
// family key a font is matched by.

#include <cstdint>

// Internal style flags.
const uint32_t PD_STYLE_SERIF = 1;
const uint32_t PD_STYLE_ITALIC = 2;
const uint32_t PD_STYLE_BOLD = 4;
const uint32_t PD_STYLE_SCRIPT = 8;

// Size of the working name buffers (127 bytes and the NUL); every function
// below writing to `out` expects a buffer of this size and cuts longer names.
const int PD_NAME_BUFFER_SIZE = 128;

// The font descriptor's Flags integer to style flags (ForceBold, Italic, Script, Serif).
uint32_t styleFromDescriptorFlags(int32_t nFlags);
// The OR of the flags of every style word the name contains.
uint32_t styleFromName(const char* szName);
// The name without a subset prefix: everything after the first '+', if any.
void stripSubsetPrefix(const char* szName, char* szOut);
// The substitute of the first standard font name the name contains, or "".
void substituteStandardName(const char* szName, char* szOut);
// The name cut at its first ',' and then at its first '.'.
void cutFamilyKey(const char* szName, char* szOut);
// The first generic family word the name contains, or the name itself.
void genericFamily(const char* szName, char* szOut);
// Internal style flags to the exported dwStyle bits (1 bold, 2 italic, 4 serif).
uint32_t exportStyle(uint32_t dwStyle);
