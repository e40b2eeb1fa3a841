#pragma once

#include <cstdint>
#include <memory>

#include "objects/pd_list.h"
#include "objects/pd_parser.h"

class CPD_OBJ;
class CPD_ARRAY;
class CPD_DICT;
class CPD_READER;
struct PD_DECODE_BUDGET;

// Interpreter base for content streams (page content, Type 3 glyph
// procedures). It holds a parser in content mode over its own source, and
// the operand stack. processCommand reads one operator with its operands and calls
// the operation of that operator; every operation of the base does nothing and
// returns true (go on). An operation returns false to stop the interpretation.
//
// Operand objects passed to an operation are not resolved, may be null and
// belong to the operand stack: they are valid only during the call.
class CPD_CONTENT_HANDLER {
public:
    // Result values of processCommand.
    enum {
        PD_CMD_DONE = 1,        // an operator was read (run, skipped or unknown)
        PD_CMD_END = 0,         // no operator keyword could be read
        PD_CMD_STOPPED = -1,    // an operation returned false
        PD_CMD_BAD_IMAGE = -2   // a malformed inline image
    };

    // Takes ownership of pSource (may be null: no content yet).
    explicit CPD_CONTENT_HANDLER(PD_BYTE_SOURCE* pSource = nullptr);
    virtual ~CPD_CONTENT_HANDLER();

    CPD_CONTENT_HANDLER(const CPD_CONTENT_HANDLER&) = delete;
    CPD_CONTENT_HANDLER& operator=(const CPD_CONTENT_HANDLER&) = delete;

    // The parser that reads the content (content mode, no document).
    CPD_PARSER& parser() { return m_parser; }
    // Replaces (and deletes) the content source.
    void setSource(PD_BYTE_SOURCE* pSource) { m_parser.setSource(pSource); }

    virtual int32_t processCommand();

    // Graphics state.
    virtual bool setLineWidth(double w);
    virtual bool setLineCap(int32_t nCap);
    virtual bool setLineJoin(int32_t nJoin);
    virtual bool setMiterLimit(double dLimit);
    virtual bool setDash(uint32_t n, const double* pDashes, double dPhase);
    virtual bool setRenderingIntent(CPD_OBJ* pName);
    virtual bool setFlatness(double dFlatness);
    virtual bool setExtGState(CPD_OBJ* pName);
    virtual bool saveState();
    virtual bool restoreState();
    virtual bool concatMatrix(const double* pSix);
    // Paths.
    virtual bool moveTo(double x, double y);
    virtual bool lineTo(double x, double y);
    virtual bool curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    virtual bool curveToV(double x2, double y2, double x3, double y3);
    virtual bool curveToY(double x1, double y1, double x3, double y3);
    virtual bool closePath();
    virtual bool rectangle(double x, double y, double w, double h);
    virtual bool stroke();
    virtual bool closeStroke();
    virtual bool fill();
    virtual bool fillCompat();
    virtual bool fillEvenOdd();
    virtual bool fillStroke();
    virtual bool fillStrokeEvenOdd();
    virtual bool closeFillStroke();
    virtual bool closeFillStrokeEvenOdd();
    virtual bool endPath();
    virtual bool clip();
    virtual bool clipEvenOdd();
    // Text.
    virtual bool beginText();
    virtual bool endText();
    virtual bool setCharSpacing(double d);
    virtual bool setWordSpacing(double d);
    virtual bool setHorizScaling(double d);
    virtual bool setLeading(double d);
    virtual bool setFont(CPD_OBJ* pName, double dSize);
    virtual bool setRenderMode(int32_t nMode);
    virtual bool setRise(double d);
    virtual bool moveText(double tx, double ty);
    virtual bool moveTextSetLeading(double tx, double ty);
    virtual bool setTextMatrix(const double* pSix);
    virtual bool nextLine();
    virtual bool showText(uint32_t nLength, const uint8_t* pBytes);
    virtual bool nextLineShowText(uint32_t nLength, const uint8_t* pBytes);
    virtual bool nextLineShowTextSpaced(double aw, double ac, uint32_t nLength,
                                        const uint8_t* pBytes);
    virtual bool showTextElement(uint32_t nLength, const uint8_t* pBytes);
    virtual bool adjustText(double dAdjust);
    // Type 3 glyph metrics.
    virtual bool setCharWidth(double wx, double wy);
    virtual bool setCacheDevice(double wx, double wy, double llx, double lly, double urx,
                                double ury);
    // Colour.
    virtual bool setFillColorSpace(CPD_OBJ* pName);
    virtual bool setStrokeColorSpace(CPD_OBJ* pName);
    virtual bool setFillColor(uint32_t n, const double* pValues);
    virtual bool setFillColorN(uint32_t n, const double* pValues, CPD_OBJ* pPattern);
    virtual bool setStrokeColor(uint32_t n, const double* pValues);
    virtual bool setStrokeColorN(uint32_t n, const double* pValues, CPD_OBJ* pPattern);
    virtual bool setFillGray(double g);
    virtual bool setStrokeGray(double g);
    virtual bool setFillRGB(double r, double g, double b);
    virtual bool setStrokeRGB(double r, double g, double b);
    virtual bool setFillCMYK(double c, double m, double y, double k);
    virtual bool setStrokeCMYK(double c, double m, double y, double k);
    virtual bool shadeFill(CPD_OBJ* pName);
    // Images, XObjects, marked content, compatibility sections.
    virtual bool inlineImage(CPD_DICT* pDict, CPD_READER* pData);
    virtual bool paintXObject(CPD_OBJ* pName);
    virtual bool beginMarkedContent(CPD_OBJ* pTag);
    virtual bool beginMarkedContentProps(CPD_OBJ* pTag, CPD_OBJ* pProps);
    virtual bool endMarkedContent();
    virtual bool markPoint(CPD_OBJ* pTag);
    virtual bool markPointProps(CPD_OBJ* pTag, CPD_OBJ* pProps);
    virtual bool beginCompat();
    virtual bool endCompat();

    // Parses operands onto the stack up to the next operator keyword (or the
    // first token that does not parse), leaving the source before it.
    void collectOperands();
    // Onto the operand stack; deletes the object when the stack cannot grow.
    void pushOperand(CPD_OBJ* pObj);
    // Reads a keyword of at most n bytes into pBuf; a longer keyword comes in
    // pieces of n bytes. NUL-terminated when shorter than n. Returns its length.
    uint32_t readKeyword(uint8_t* pBuf, uint32_t n);
    // Skips inline image data token by token, leaving the source at the "EI"
    // that ends it. False when the data ends first.
    bool skipInlineData(CPD_DICT* pDict, CPD_READER* pData);

    // The budget that the content attached or opened from now on draws on
    // (borrowed, null for none): all of it ends where the budget does.
    void setDecodeBudget(PD_DECODE_BUDGET* pBudget) { m_pBudget = pBudget; }
    // A source over a Contents value: an array is read stream after stream,
    // any other value as one stream (a value that is no stream gives no data).
    std::unique_ptr<PD_BYTE_SOURCE> openContent(CPD_OBJ* pContents) const;
    // Attaches openContent's source; it replaces and deletes the previous one.
    void attachContent(CPD_OBJ* pContents);
    // The driving loop: processCommand until the content ends or stops.
    void run();
    // Runs the driving loop over other content (a form's, taken over) in the
    // middle of this content, then goes on with this content where it was.
    // The operands below (those of the operator that paints the other
    // content) stay out of its reach. What the other content throws passes
    // to the caller, with this content back in place.
    void runEmbedded(std::unique_ptr<PD_BYTE_SOURCE> pSource);

    PD_OBJ_LIST& operands() { return m_operands; }

protected:
    CPD_PARSER m_parser;
    PD_OBJ_LIST m_operands; // the operand stack, bottom first
    // Operands below this belong to content that runEmbedded interrupted.
    uint32_t m_nOperandFloor = 0;
    PD_DECODE_BUDGET* m_pBudget = nullptr; // borrowed, or null

private:
    int execute(uint32_t nOp, uint32_t nForm, uint32_t nMin);
    int32_t processInlineImage();
    bool showTextArray(CPD_ARRAY* pArray);
    int skipSeparators();
    // Passes over an array or dictionary at nPos that nests deeper than the
    // parser takes, to the end of its outermost level: true when it did
    // (the operand is dropped); false, back at nPos, for anything else.
    bool skipDeepOperand(uint32_t nPos);
    void clearOperands() { m_operands.resize(m_nOperandFloor); }

    PD_LIST<double> m_values; // scratch for d, sc, scn: reused, never shrunk
};

// The base of the page handler: every operation does nothing, except that
// inline image data is skipped.
class CPD_CONTENT_SKIPPER : public CPD_CONTENT_HANDLER {
public:
    explicit CPD_CONTENT_SKIPPER(PD_BYTE_SOURCE* pSource = nullptr)
        : CPD_CONTENT_HANDLER(pSource)
    {
    }
    bool inlineImage(CPD_DICT* pDict, CPD_READER* pData) override;
};
