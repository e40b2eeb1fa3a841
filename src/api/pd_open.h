#pragma once
// PdOpen and PdOpenWithOptions share one way of opening a document.

#include "objects/pd_security.h"
#include "velmor/velmor.h"

// Opens path with the passwords options allows, registers the document and
// sets *out and the calling thread's reason, as PdOpen does. With
// bDeferFonts the walk of the pages' fonts waits for the first call that
// needs them (PD_DOC::readDeferredFonts).
PdStatus openDocument(const char* path, const PD_SECURITY_OPTIONS& options, PdHandle* out, bool bDeferFonts = false);
