#pragma once
// Diagnostic trace. Lines are written only when marker files exist beside the
// loaded host runtime library: "TALLUX.!" (the host's) and "TALLUX2.!", or
// "VELMOR.!" once setTraceName has named it. Each line is also sent to the
// debugging output (standard error). When no marker exists, a call costs two
// comparisons.

// Every line of the library uses this level.
const int PD_TRACE_LEVEL = 2;

// Formats one line (cut at 511 characters) and appends it to each marker file present.
void PdTrace(int nLevel, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

// Names the program's own marker file ("VELMOR.!"); it replaces "TALLUX2.!"
// when it exists with read and write access.
void setTraceName(const char* szMarkerName);

// For tests: uses szDir (ending in '/') as the trace directory instead of the
// host library's directory and starts over as at load (nothing examined yet).
// Null returns to the host library's directory.
void setTraceDirectoryForTesting(const char* szDir);
