/*
 * Keeps trailers in a single owning list whose slot 0 stands for the newest, appending at the end
 * or inserting near the front.
 */
#include "objects/pd_trailers.h"

#include "objects/pd_obj.h"

void CPD_TRAILER_LIST::push(CPD_OBJ* pTrailer)
{
    m_list.add(pTrailer);
}

void CPD_TRAILER_LIST::insertFound(CPD_OBJ* pTrailer)
{
    if (!pTrailer || pTrailer->kind() != PD_KIND_DICT) {
        delete pTrailer;
        return;
    }
    bool bRoot = static_cast<CPD_DICT*>(pTrailer)->hasKey("Root");
    try {
        if (bRoot || m_list.count() == 0)
            *m_list.insertAt(0, 1) = pTrailer;
        else
            *m_list.insertAt(1, 1) = pTrailer;
    } catch (...) {
        // The failed insertion left the trailer outside the list, so nothing else would free it.
        delete pTrailer;
        throw;
    }
}

CPD_DICT* CPD_TRAILER_LIST::newest() const
{
    if (m_list.count() == 0)
        return nullptr;
    CPD_OBJ* pTrailer = m_list[0];
    return pTrailer && pTrailer->kind() == PD_KIND_DICT ? static_cast<CPD_DICT*>(pTrailer) : nullptr;
}
