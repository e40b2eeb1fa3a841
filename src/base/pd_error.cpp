/*
 * Each function throws one plain value, cast so catch clauses match its type.
 */
#include "base/pd_error.h"

void pdThrowMalformed()
{
    throw static_cast<int>(PD_ERROR_MALFORMED);
}

void pdThrowXref()
{
    throw PD_ERROR_XREF;
}

void pdThrowNoMemory()
{
    throw static_cast<uint32_t>(PD_STATUS_NO_MEMORY);
}
