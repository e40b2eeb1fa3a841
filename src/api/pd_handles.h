#pragma once
// The process-wide table of open documents. Hosts hold 32-bit handles, which
// cannot carry an address here, so each open document gets a number; 0 is the
// null handle and numbers are not reused while the process runs (until the
// 32-bit counter wraps), so a closed handle stays unknown.

#include <cstdint>
#include <memory>

class PD_DOC;

// Takes an open document into the table; returns its handle (never 0). When
// the table cannot grow, throws the no-memory status and pDoc keeps the
// document.
uint32_t registerDocument(std::unique_ptr<PD_DOC>& pDoc);
// The document of a handle (the table keeps it), or null for 0 and for
// handles not open.
PD_DOC* documentOf(uint32_t dwHandle);
// Takes a handle out of the table and hands its document over (null when not open).
std::unique_ptr<PD_DOC> unregisterDocument(uint32_t dwHandle);
// Number of open documents.
uint32_t openDocumentCount();
