// Forms of the page handler: form XObjects painted by Do, and the normal
// appearances of the page's annotations, which are painted as forms.

#include <algorithm>
#include <cmath>

#include "api/pd_trace.h"
#include "content/pd_annotation.h"
#include "content/pd_page_handler.h"
#include "filters/pd_stream.h"
#include "objects/pd_obj.h"

CPD_PAGE_HANDLER::PD_FORM_FRAME CPD_PAGE_HANDLER::saveFrame() const
{
    PD_FORM_FRAME frame;
    frame.ctm = m_ctm;
    frame.textMatrix = m_textMatrix;
    frame.lineMatrix = m_lineMatrix;
    frame.text = textState();
    frame.pResources = m_pResources;
    frame.clip = m_clip;
    frame.nStates = m_states.count();
    frame.nStateFloor = m_nStateFloor;
    return frame;
}

// The text matrices are no part of the graphics state, but a form painted
// inside a text object must not move the text after it.
void CPD_PAGE_HANDLER::restoreFrame(const PD_FORM_FRAME& frame)
{
    setCtm(frame.ctm);
    m_textMatrix = frame.textMatrix;
    m_lineMatrix = frame.lineMatrix;
    setTextState(frame.text);
    m_pResources = frame.pResources;
    m_clip = frame.clip;
    // What the form saved and never restored goes with it.
    m_states.resize(frame.nStates);
    m_textStates.resize(frame.nStates);
    m_nStateFloor = frame.nStateFloor;
}

void CPD_PAGE_HANDLER::clipToBox(const double adBox[4])
{
    PD_MATRIX m = m_ctm * m_pageMatrix;
    const double adCorners[8] = {adBox[0], adBox[1], adBox[0], adBox[3], adBox[2], adBox[3], adBox[2], adBox[1]};
    double adPixel[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) {
        double x, y;
        m.apply(adCorners[2 * c], adCorners[2 * c + 1], &x, &y);
        adPixel[0] = c == 0 ? x : std::fmin(adPixel[0], x);
        adPixel[1] = c == 0 ? y : std::fmin(adPixel[1], y);
        adPixel[2] = c == 0 ? x : std::fmax(adPixel[2], x);
        adPixel[3] = c == 0 ? y : std::fmax(adPixel[3], y);
    }
    if (m_clip.bOn) {
        adPixel[0] = std::fmax(adPixel[0], m_clip.adBox[0]);
        adPixel[1] = std::fmax(adPixel[1], m_clip.adBox[1]);
        adPixel[2] = std::fmin(adPixel[2], m_clip.adBox[2]);
        adPixel[3] = std::fmin(adPixel[3], m_clip.adBox[3]);
    }
    // Boxes that do not meet leave nothing inside: every glyph lies beyond.
    if (!(adPixel[0] <= adPixel[2] && adPixel[1] <= adPixel[3])) {
        adPixel[0] = adPixel[1] = HUGE_VAL;
        adPixel[2] = adPixel[3] = -HUGE_VAL;
    }
    std::copy(adPixel, adPixel + 4, m_clip.adBox);
    m_clip.bOn = true;
}

void CPD_PAGE_HANDLER::paintForm(CPD_STREAM* pStream, const PD_MATRIX& outer)
{
    switch (m_forms.enter(pStream)) {
    case PD_FORM_NEST::TOO_DEEP:
        PdTrace(PD_TRACE_LEVEL, "--- PD_PAGE form nested deeper than %d levels: not painted\n",
                int(PD_FORM_NEST::MAX_DEPTH));
        return;
    case PD_FORM_NEST::REPEATED:
        PdTrace(PD_TRACE_LEVEL, "--- PD_PAGE form painted inside itself: not painted again\n");
        return;
    case PD_FORM_NEST::ENTERED:
        break;
    }
    const PD_FORM_FRAME frame = saveFrame();
    try {
        const PD_FORM& form = m_formCache.find(pStream);
        setCtm(form.matrix * outer);
        if (form.pResources)
            m_pResources = form.pResources;
        if (form.bBBox)
            clipToBox(form.adBBox);
        m_nStateFloor = m_states.count();
        runEmbedded(openContent(pStream));
    } catch (int) {
        // A form whose entries or content cannot be read ends there; the page goes on.
        PdTrace(PD_TRACE_LEVEL, "--- PD_PAGE form content unreadable: the form ends\n");
    } catch (_PD_ERROR_TAG) {
        PdTrace(PD_TRACE_LEVEL, "--- PD_PAGE form content unreadable: the form ends\n");
    }
    restoreFrame(frame);
    m_forms.leave();
}

void CPD_PAGE_HANDLER::paintAnnotations()
{
    CPD_DICT* pPage = tryAs<CPD_DICT>(m_pPage);
    CPD_ARRAY* pAnnots = nullptr;
    try {
        pAnnots = pPage ? tryAs<CPD_ARRAY>(pPage->getKey("Annots")) : nullptr;
    } catch (int) {
    } catch (_PD_ERROR_TAG) {
    }
    if (!pAnnots)
        return;
    // Appearances are drawn in default user space, from the initial state.
    setCtm(PD_MATRIX::identity());
    m_textMatrix = m_lineMatrix = PD_MATRIX::identity();
    PD_TEXT_STATE initial = {0, 0, 100, 0, -1, nullptr, 0, m_fontMetrics, 0, 0, false};
    setTextState(initial);
    m_pResources = m_pPageResources;
    m_clip.bOn = false;
    m_nStateFloor = m_states.count();
    for (uint32_t i = 0; i < pAnnots->count(); ++i) {
        try {
            CPD_DICT* pAnnot = tryAs<CPD_DICT>(pAnnots->at(i));
            CPD_STREAM* pAppearance = pAnnot ? normalAppearance(pAnnot) : nullptr;
            double adRect[4];
            if (!pAppearance || !isFormStream(pAppearance, true) || !readOrderedBox(pAnnot->getKey("Rect"), adRect))
                continue;
            const PD_FORM& form = m_formCache.find(pAppearance);
            if (!form.bBBox)
                continue;
            paintForm(pAppearance, appearancePlacement(form, adRect));
        } catch (int) {
        } catch (_PD_ERROR_TAG) {
        }
    }
}
