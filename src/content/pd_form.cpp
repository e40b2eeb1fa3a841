/*
 * Reads what painting a form needs from its stream dictionary and keeps it per stream, with
 * fallbacks for missing or malformed entries. PD_FORM_NEST is separate from this cache: callers
 * enter a form before painting its content and leave it afterwards, which bounds recursion.
 */
#include "content/pd_form.h"

#include <algorithm>

#include "filters/pd_stream.h"
#include "objects/pd_obj.h"

namespace {

// The six numbers of a Matrix entry; anything else is the identity.
PD_MATRIX readMatrix(CPD_OBJ* pValue)
{
    CPD_ARRAY* pArray = tryAs<CPD_ARRAY>(pValue);
    if (!pArray || pArray->count() != 6)
        return PD_MATRIX::identity();
    double ad[6];
    // One element that is not a number discards the whole matrix, not just its own slot.
    try {
        for (uint32_t i = 0; i < 6; ++i)
            ad[i] = getNumber(pArray->at(i));
    } catch (int) {
        return PD_MATRIX::identity();
    }
    return PD_MATRIX::fromSix(ad);
}

} // namespace

bool readOrderedBox(CPD_OBJ* pValue, double adBox[4])
{
    CPD_ARRAY* pArray = tryAs<CPD_ARRAY>(pValue);
    if (!pArray)
        return false;
    double ad[4];
    try {
        pArray->getRect(ad);
    } catch (int) {
        return false;
    }
    // Any two opposite corners will do: [100 200 0 50] becomes 0, 50, 100, 200.
    adBox[0] = std::min(ad[0], ad[2]);
    adBox[1] = std::min(ad[1], ad[3]);
    adBox[2] = std::max(ad[0], ad[2]);
    adBox[3] = std::max(ad[1], ad[3]);
    return true;
}

bool isFormStream(CPD_STREAM* pStream, bool bUntyped)
{
    CPD_DICT* pDict = pStream ? pStream->dict() : nullptr;
    CPD_OBJ* pSubtype = pDict ? pDict->getKey("Subtype") : nullptr;
    if (!pSubtype)
        return bUntyped && pStream;
    CPD_NAME* pName = tryAs<CPD_NAME>(pSubtype);
    return pName && pName->equals("Form", 4);
}

const PD_FORM& PD_FORM_CACHE::find(CPD_STREAM* pStream)
{
    auto it = m_forms.find(pStream);
    if (it != m_forms.end())
        return it->second;
    // Filled locally and stored last, so a lookup that throws leaves no partial entry.
    PD_FORM form;
    form.pStream = pStream;
    CPD_DICT* pDict = pStream->dict();
    form.matrix = readMatrix(pDict ? pDict->getKey("Matrix") : nullptr);
    form.bBBox = readOrderedBox(pDict ? pDict->getKey("BBox") : nullptr, form.adBBox);
    if (!form.bBBox)
        std::fill(form.adBBox, form.adBBox + 4, 0.0);
    form.pResources = tryAs<CPD_DICT>(pDict ? pDict->getKey("Resources") : nullptr);
    return m_forms.emplace(pStream, form).first->second;
}

PD_FORM_NEST::PD_ENTRY PD_FORM_NEST::enter(const CPD_STREAM* pForm)
{
    // Searched before the depth test, so a repeated form reports REPEATED even when the nest is
    // full.
    if (std::find(m_apActive, m_apActive + m_nDepth, pForm) != m_apActive + m_nDepth)
        return REPEATED;
    if (m_nDepth >= MAX_DEPTH)
        return TOO_DEEP;
    m_apActive[m_nDepth++] = pForm;
    return ENTERED;
}
