#pragma once
// Why the last exported call failed, kept per thread (PdGetLastReason). The
// exported functions set it on every way out.

#include "velmor/velmor_ext.h"

// The reason with its usual text.
void setReason(PdReason nReason);
// The reason with a text of its own (cut to the buffer).
void setReasonText(PdReason nReason, const char* szText);
// A file that could not be opened: the system says why.
void setOpenFailure(const char* szPath);
// Inside a catch block: the reason of the exception being handled. The
// library's exceptions for malformed input give nMalformed.
void setCaughtReason(PdReason nMalformed);
// The same for a call that opens szPath: a file stream that could not open
// it asks the system why, and a null szPath is a null argument.
void setCaughtOpenReason(const char* szPath, PdReason nMalformed);

PdReason lastReason();
const char* lastReasonText();
