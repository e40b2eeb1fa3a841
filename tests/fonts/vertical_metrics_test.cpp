// What vertical writing asks of fonts: the writing mode of a composite font
// (from its Encoding) and the vertical metrics of a CID (W2, DW2).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/vertical_pdf.h"
#include "doc/pd_doc.h"
#include "fonts/pd_font.h"

namespace {

// The document's fonts F1 (the one under test) and F2 (Identity-H).
class VerticalFonts {
public:
    VerticalFonts(const std::string& strEncoding, const std::string& strDescendantExtra, int nStreamWMode = 1)
        : m_file(vertfix::verticalPage(strEncoding, strDescendantExtra, "", nStreamWMode))
    {
        if (m_doc.StartRead(m_file.path()) != 0)
            return;
        m_doc.buildFontScan();
        for (uint32_t i = 0; m_doc.m_pFontScan && i < m_doc.m_pFontScan->nCount; ++i) {
            CPD_OBJ* pObj = m_doc.m_pFontScan->ppItems[i];
            if (pObj == *m_doc.lookup(5, 0))
                m_pF1 = static_cast<CPD_FONT*>(pObj);
            if (pObj == *m_doc.lookup(11, 0))
                m_pF2 = static_cast<CPD_FONT*>(pObj);
        }
    }
    CPD_FONT* f1() const { return m_pF1; }
    CPD_FONT* f2() const { return m_pF2; }

    // The metrics of a CID through F1.
    PD_VERTICAL_METRICS metricsOf(int nCid, uint32_t* pdwStatus = nullptr)
    {
        const uint8_t abCode[2] = {uint8_t(nCid >> 8), uint8_t(nCid & 0xFF)};
        PD_VERTICAL_METRICS m{0, 0, 0};
        uint32_t dw = m_pF1->getVerticalMetrics(abCode, &m);
        if (pdwStatus)
            *pdwStatus = dw;
        return m;
    }

private:
    PD_TEMP_PDF m_file;
    PD_DOC m_doc;
    CPD_FONT* m_pF1 = nullptr;
    CPD_FONT* m_pF2 = nullptr;
};

TEST(VerticalFonts, TheWritingModeComesFromTheEncoding)
{
    struct Case {
        const char* szEncoding;
        int nStreamWMode;
        bool bVertical;
    } cases[] = {
        {"Identity-V", 1, true}, {"Identity-H", 1, false}, {"UniJIS-UCS2-V", 1, true},
        // The Japanese CMaps named H and V themselves.
        {"UniJIS-UCS2-H", 1, false}, {"V", 1, true}, {"H", 1, false},
        // An embedded CMap stream says so with its WMode.
        {"stream", 1, true}, {"stream", 0, false},
    };
    for (const Case& c : cases) {
        VerticalFonts fonts(c.szEncoding, "", c.nStreamWMode);
        ASSERT_NE(nullptr, fonts.f1()) << c.szEncoding;
        EXPECT_EQ(c.bVertical, fonts.f1()->isVertical()) << c.szEncoding << " " << c.nStreamWMode;
        ASSERT_NE(nullptr, fonts.f2());
        EXPECT_FALSE(fonts.f2()->isVertical());
    }
}

TEST(VerticalFonts, MetricsOfACidFromW2AndDw2)
{
    // CID 34 listed alone, 40 to 42 as a range, the rest DW2; CID 34's
    // horizontal width 600 and the default 1000 give the default vx.
    VerticalFonts fonts("Identity-V", "/DW 1000 /W [34 [600]] /DW2 [900 -800] /W2 [34 [-500 250 800] 40 42 -250 125 700]");
    ASSERT_NE(nullptr, fonts.f1());
    struct Case {
        int nCid;
        double w1, vx, vy;
    } cases[] = {
        {34, -0.5, 0.25, 0.8}, {40, -0.25, 0.125, 0.7}, {42, -0.25, 0.125, 0.7},
        {35, -0.8, 0.5, 0.9},  {43, -0.8, 0.5, 0.9},    {39, -0.8, 0.5, 0.9},
    };
    for (const Case& c : cases) {
        uint32_t dwStatus = 99;
        PD_VERTICAL_METRICS m = fonts.metricsOf(c.nCid, &dwStatus);
        EXPECT_EQ(uint32_t(PD_GLYPH_OK), dwStatus) << c.nCid;
        EXPECT_DOUBLE_EQ(c.w1, m.w1) << c.nCid;
        EXPECT_DOUBLE_EQ(c.vx, m.vx) << c.nCid;
        EXPECT_DOUBLE_EQ(c.vy, m.vy) << c.nCid;
    }
    // Without W2 and DW2: [880 -1000] and half the horizontal width.
    VerticalFonts plain("Identity-V", "/W [34 [600]]");
    PD_VERTICAL_METRICS m = plain.metricsOf(34);
    EXPECT_DOUBLE_EQ(-1.0, m.w1);
    EXPECT_DOUBLE_EQ(0.3, m.vx);
    EXPECT_DOUBLE_EQ(0.88, m.vy);
}

TEST(VerticalFonts, MalformedW2EndsWhereItStopsBeingRead)
{
    // The second entry's range has a name for a number: it and what follows
    // are left out; the first entry stands.
    VerticalFonts fonts("Identity-V", "/W2 [34 [-500 250 800] 40 /x -250 125 700 50 [-100 0 0]]");
    ASSERT_NE(nullptr, fonts.f1());
    EXPECT_DOUBLE_EQ(-0.5, fonts.metricsOf(34).w1);
    EXPECT_DOUBLE_EQ(-1.0, fonts.metricsOf(40).w1);
    EXPECT_DOUBLE_EQ(-1.0, fonts.metricsOf(50).w1);
}

} // namespace
