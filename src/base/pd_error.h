#pragma once
// The library's failures: plain values thrown inside the library and caught
// by the exported functions. 0 for malformed input and failed lookups, 6 for
// a damaged cross-reference section, the status 64 when the host allocator
// has no memory left.

#include <cstdint>

// Status thrown when the host allocator has no memory left.
enum { PD_STATUS_NO_MEMORY = 64 };

enum _PD_ERROR_TAG { PD_ERROR_MALFORMED = 0, PD_ERROR_XREF = 6 };

[[noreturn]] void pdThrowMalformed(); // throws the int 0
[[noreturn]] void pdThrowXref();      // throws _PD_ERROR_TAG 6
// Throws the no-memory status (as an unsigned 32-bit value, like every status).
[[noreturn]] void pdThrowNoMemory();
