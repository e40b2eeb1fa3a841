#pragma once
// The process-wide table of open documents. Hosts hold 32-bit handles, which
// cannot carry an address here, so each open document gets a number; 0 is the
// null handle and numbers are not reused while the process runs (until the
// 32-bit counter wraps), so a closed handle stays unknown.

#include <cstdint>

class PD_DOC;

// Registers an open document; returns its handle (never 0). Throws the
// no-memory status when the table cannot grow.
uint32_t registerDocument(PD_DOC* pDoc);
// The document of a handle, or null for 0 and for handles not open.
PD_DOC* documentOf(uint32_t dwHandle);
// Takes a handle out of the table; returns its document (null when not open).
PD_DOC* unregisterDocument(uint32_t dwHandle);
// Number of open documents.
uint32_t openDocumentCount();
