/*
 * Interprets page content: operands are gathered until an operator keyword turns up, the keyword
 * is looked up in a hash table, the operands are checked against the form its entry names, and the
 * matching operation is called. run repeats this until the data ends or an operation returns
 * false. Inline images leave that path, since their data follows the operator. The parser and the
 * operand list are shared with content run from inside an operation, so runEmbedded swaps the
 * source and raises the operand floor for that time. The base operations are empty; derived
 * handlers supply the effects.
 */
#include "content/pd_content_handler.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "filters/pd_content_source.h"
#include "filters/pd_filter.h"
#include "filters/pd_reader.h"
#include "filters/pd_stream.h"

namespace {

// The operators, numbered by the slot of their operation.
enum PD_OP {
    // Counts on from 4, so a name inserted here shifts those after it. The last, OP_EX, is 75 and
    // fits the uint8_t that PD_OP_INFO keeps it in.
    OP_w = 4, OP_J, OP_j, OP_M, OP_d, OP_ri, OP_i, OP_gs, OP_q, OP_Q, OP_cm,
    OP_m, OP_l, OP_c, OP_v, OP_y, OP_h, OP_re, OP_S, OP_s, OP_f, OP_F, OP_fStar,
    OP_B, OP_BStar, OP_b, OP_bStar, OP_n, OP_W, OP_WStar, OP_BT, OP_ET, OP_Tc,
    OP_Tw, OP_Tz, OP_TL, OP_Tf, OP_Tr, OP_Ts, OP_Td, OP_TD, OP_Tm, OP_TStar,
    OP_Tj, OP_Quote, OP_DoubleQuote, OP_TJ, OP_TJNumber, OP_d0, OP_d1, OP_cs,
    OP_CS, OP_sc, OP_scn, OP_SC, OP_SCN, OP_g, OP_G, OP_rg, OP_RG, OP_k, OP_K,
    OP_sh, OP_BI, OP_Do, OP_BMC, OP_BDC, OP_EMC, OP_MP, OP_DP, OP_BX, OP_EX
};

// How an operator's operands are checked and converted.
enum PD_FORM {
    // Except for FORM_ALL and FORM_PATTERN, a form concerns only the nMin operands on top; surplus
    // ones beneath are ignored and cleared with the rest.
    FORM_NONE,    // no operands
    FORM_NUMBERS, // nMin numbers
    FORM_INT,     // one integer
    FORM_OBJECTS, // nMin objects passed as they are (names, properties)
    FORM_TF,      // name, number
    FORM_DASH,    // array of numbers, number
    FORM_STRING,  // one string
    FORM_SPACED,  // number, number, string
    FORM_TJ,      // one array
    FORM_ALL,     // every operand as a number (sc, SC)
    FORM_PATTERN, // numbers with an optional name on top (scn, SCN)
    FORM_IMAGE    // BI: the inline image follows
};

// One operator. nForm selects the test in execute; nMin is both the least number of operands and
// the distance from the top of the list to the first one used. With FORM_NUMBERS it may not exceed
// 6, the size of the array execute converts into.
struct PD_OP_INFO {
    const char* szKeyword;
    uint8_t nOp;
    uint8_t nForm;
    uint8_t nMin;
};

// nMin has to agree with the positions its form reads: FORM_SPACED looks at three operands, so its
// row says 3. The order of the rows is free, since PD_OP_TABLE hashes them. scn and SCN have 0
// because a pattern name alone is enough for them.
const PD_OP_INFO s_aOps[] = {
    {"w", OP_w, FORM_NUMBERS, 1},      {"J", OP_J, FORM_INT, 1},
    {"j", OP_j, FORM_INT, 1},          {"M", OP_M, FORM_NUMBERS, 1},
    {"d", OP_d, FORM_DASH, 2},         {"ri", OP_ri, FORM_OBJECTS, 1},
    {"i", OP_i, FORM_NUMBERS, 1},      {"gs", OP_gs, FORM_OBJECTS, 1},
    {"q", OP_q, FORM_NONE, 0},         {"Q", OP_Q, FORM_NONE, 0},
    {"cm", OP_cm, FORM_NUMBERS, 6},    {"m", OP_m, FORM_NUMBERS, 2},
    {"l", OP_l, FORM_NUMBERS, 2},      {"c", OP_c, FORM_NUMBERS, 6},
    {"v", OP_v, FORM_NUMBERS, 4},      {"y", OP_y, FORM_NUMBERS, 4},
    {"h", OP_h, FORM_NONE, 0},         {"re", OP_re, FORM_NUMBERS, 4},
    {"S", OP_S, FORM_NONE, 0},         {"s", OP_s, FORM_NONE, 0},
    {"f", OP_f, FORM_NONE, 0},         {"F", OP_F, FORM_NONE, 0},
    {"f*", OP_fStar, FORM_NONE, 0},    {"B", OP_B, FORM_NONE, 0},
    {"B*", OP_BStar, FORM_NONE, 0},    {"b", OP_b, FORM_NONE, 0},
    {"b*", OP_bStar, FORM_NONE, 0},    {"n", OP_n, FORM_NONE, 0},
    {"W", OP_W, FORM_NONE, 0},         {"W*", OP_WStar, FORM_NONE, 0},
    {"BT", OP_BT, FORM_NONE, 0},       {"ET", OP_ET, FORM_NONE, 0},
    {"Tc", OP_Tc, FORM_NUMBERS, 1},    {"Tw", OP_Tw, FORM_NUMBERS, 1},
    {"Tz", OP_Tz, FORM_NUMBERS, 1},    {"TL", OP_TL, FORM_NUMBERS, 1},
    {"Tf", OP_Tf, FORM_TF, 2},         {"Tr", OP_Tr, FORM_INT, 1},
    {"Ts", OP_Ts, FORM_NUMBERS, 1},    {"Td", OP_Td, FORM_NUMBERS, 2},
    {"TD", OP_TD, FORM_NUMBERS, 2},    {"Tm", OP_Tm, FORM_NUMBERS, 6},
    {"T*", OP_TStar, FORM_NONE, 0},    {"Tj", OP_Tj, FORM_STRING, 1},
    {"'", OP_Quote, FORM_STRING, 1},   {"\"", OP_DoubleQuote, FORM_SPACED, 3},
    {"TJ", OP_TJ, FORM_TJ, 1},         {"d0", OP_d0, FORM_NUMBERS, 2},
    {"d1", OP_d1, FORM_NUMBERS, 6},    {"cs", OP_cs, FORM_OBJECTS, 1},
    {"CS", OP_CS, FORM_OBJECTS, 1},    {"sc", OP_sc, FORM_ALL, 1},
    {"scn", OP_scn, FORM_PATTERN, 0},  {"SC", OP_SC, FORM_ALL, 1},
    {"SCN", OP_SCN, FORM_PATTERN, 0},  {"g", OP_g, FORM_NUMBERS, 1},
    {"G", OP_G, FORM_NUMBERS, 1},      {"rg", OP_rg, FORM_NUMBERS, 3},
    {"RG", OP_RG, FORM_NUMBERS, 3},    {"k", OP_k, FORM_NUMBERS, 4},
    {"K", OP_K, FORM_NUMBERS, 4},      {"sh", OP_sh, FORM_OBJECTS, 1},
    {"BI", OP_BI, FORM_IMAGE, 0},      {"Do", OP_Do, FORM_OBJECTS, 1},
    {"BMC", OP_BMC, FORM_OBJECTS, 1},  {"BDC", OP_BDC, FORM_OBJECTS, 2},
    {"EMC", OP_EMC, FORM_NONE, 0},     {"MP", OP_MP, FORM_OBJECTS, 1},
    {"DP", OP_DP, FORM_OBJECTS, 2},    {"BX", OP_BX, FORM_NONE, 0},
    {"EX", OP_EX, FORM_NONE, 0},
};

// Every operator keyword has one to three bytes: packed with its length into
// one 32-bit key, it is found with one or two probes of a small hash table.
uint32_t packKeyword(const uint8_t* pBytes, uint32_t n)
{
    // The length takes the top byte and the characters the lower three, the first one lowest: "re"
    // gives 0x02006572. More than three bytes would run into the length.
    uint32_t nKey = n << 24;
    for (uint32_t i = 0; i < n; ++i)
        nKey |= static_cast<uint32_t>(pBytes[i]) << (8 * i);
    return nKey;
}

// Open addressing with linear probing: a keyword whose slot is taken moves to the next free one,
// going round after slot 255. The 71 operators leave most of the slots empty, and an empty slot is
// what ends the loops in the constructor and in find.
class PD_OP_TABLE {
public:
    // Tied to hash, whose result is 8 bits wide, 0 to 255; another size needs another shift there.
    enum { SLOTS = 256 };

    PD_OP_TABLE()
    {
        std::memset(m_anKey, 0, sizeof(m_anKey));
        std::memset(m_apInfo, 0, sizeof(m_apInfo));
        for (const PD_OP_INFO& info : s_aOps) {
            uint32_t n = static_cast<uint32_t>(std::strlen(info.szKeyword));
            uint32_t nKey =
                packKeyword(reinterpret_cast<const uint8_t*>(info.szKeyword), n);
            uint32_t nSlot = hash(nKey);
            while (m_apInfo[nSlot])
                nSlot = (nSlot + 1) % SLOTS;
            m_anKey[nSlot] = nKey;
            // The pointer goes into s_aOps, which lives as long as the program, so nothing is
            // copied or freed.
            m_apInfo[nSlot] = &info;
        }
    }

    const PD_OP_INFO* find(const uint8_t* pBytes, uint32_t n) const
    {
        // Keeps longer words away from packKeyword, whose key has room for three characters.
        if (n == 0 || n > 3)
            return nullptr;
        uint32_t nKey = packKeyword(pBytes, n);
        for (uint32_t nSlot = hash(nKey); m_apInfo[nSlot]; nSlot = (nSlot + 1) % SLOTS)
            if (m_anKey[nSlot] == nKey)
                return m_apInfo[nSlot];
        return nullptr;
    }

private:
    // The product wraps at 32 bits and its top byte is the slot: the key of "w", 0x01000077, gives
    // slot 60.
    static uint32_t hash(uint32_t nKey) { return (nKey * 2654435761u) >> 24; }

    uint32_t m_anKey[SLOTS];
    const PD_OP_INFO* m_apInfo[SLOTS];
};

const PD_OP_TABLE& opTable()
{
    // Built on the first call and constant afterwards; the language lets only one thread construct
    // it.
    static const PD_OP_TABLE s_table;
    return s_table;
}

// A number operand: an integer or a real. Anything else (a null, a name...)
// makes the operator count as lacking its operands.
bool asNumber(const CPD_OBJ* pObj, double* pValue)
{
    if (!pObj)
        return false;
    switch (pObj->kind()) {
    case PD_KIND_INT:
        *pValue = static_cast<const CPD_INT*>(pObj)->value();
        return true;
    case PD_KIND_REAL:
        *pValue = static_cast<const CPD_REAL*>(pObj)->value();
        return true;
    default:
        return false;
    }
}

bool isKind(const CPD_OBJ* pObj, int nKind)
{
    return pObj && pObj->kind() == nKind;
}

bool isExactly(const uint8_t* pBytes, uint32_t n, const char* szWord)
{
    // The length is compared first: it bounds memcmp, and the word need not end in a 0 byte.
    return n == std::strlen(szWord) && std::memcmp(pBytes, szWord, n) == 0;
}

} // namespace

// Content mode never forms references or streams: the parser has no
// document and no file.
CPD_CONTENT_HANDLER::CPD_CONTENT_HANDLER(PD_BYTE_SOURCE* pSource) : m_parser(nullptr, pSource, nullptr)
{
    m_parser.setMode(CPD_PARSER::MODE_CONTENT);
}

// The parser deletes the source; the operand list deletes the operands.
CPD_CONTENT_HANDLER::~CPD_CONTENT_HANDLER() {}

// Only an array is passed on resolved. Everything else, null included, goes to CPD_CONTENT_SOURCE
// as it came. The caller owns the source returned.
std::unique_ptr<PD_BYTE_SOURCE> CPD_CONTENT_HANDLER::openContent(CPD_OBJ* pContents) const
{
    CPD_OBJ* pResolved = pContents ? pContents->resolve() : nullptr;
    if (pResolved && pResolved->kind() == PD_KIND_ARRAY)
        return std::make_unique<CPD_CONTENT_ARRAY_SOURCE>(static_cast<CPD_ARRAY*>(pResolved), m_pBudget);
    return std::make_unique<CPD_CONTENT_SOURCE>(pContents, m_pBudget);
}

// Sets what the next command reads from; release gives the source to the parser.
void CPD_CONTENT_HANDLER::attachContent(CPD_OBJ* pContents)
{
    m_parser.setSource(openContent(pContents).release());
}

// PD_CMD_END returns without clearing, so operands that no operator followed stay in the list. A
// negative result clears them here, because processCommand leaves them in place when an operation
// stops the content.
void CPD_CONTENT_HANDLER::run()
{
    for (;;) {
        int32_t nResult = processCommand();
        if (nResult == PD_CMD_END)
            return;
        if (nResult < 0) {
            clearOperands();
            return;
        }
    }
}

// Runs other content in the midst of an operation, while the outer operator's operands are still
// in the list. They lie below the raised floor and do not count for the inner operators: with one
// outer operand the floor is 1, and an inner "w" without a number finds 1 - 1 = 0 operands and is
// skipped.
void CPD_CONTENT_HANDLER::runEmbedded(std::unique_ptr<PD_BYTE_SOURCE> pSource)
{
    // Puts this content back however the other one ends.
    struct PD_RESUME {
        CPD_CONTENT_HANDLER& handler;
        std::unique_ptr<PD_BYTE_SOURCE> pOuter;
        uint32_t nFloor;
        ~PD_RESUME()
        {
            // The order matters: the inner content's leftovers are cleared while its own floor is
            // still set, and only then do the old floor and the outer source come back.
            handler.clearOperands();
            handler.m_nOperandFloor = nFloor;
            handler.m_parser.exchangeSource(std::move(pOuter));
        }
    };
    // Takes the old floor before the next line raises it, and holds the outer source while the
    // inner one is read.
    PD_RESUME resume{*this, m_parser.exchangeSource(std::move(pSource)), m_nOperandFloor};
    m_nOperandFloor = m_operands.count();
    run();
}

// A byte that can only begin an operator: a letter that starts no true, false
// or null, or a quote. The parser would make a keyword object of it only for
// it to be dropped and read again.
static bool startsOperatorOnly(int c)
{
    if (c == '\'' || c == '"')
        return true;
    bool bLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // The operators f, f* and n begin like false and null, so they go through the parser and come
    // back as keywords.
    return bLetter && c != 't' && c != 'f' && c != 'n';
}

// Stops in front of the keyword, or where the parser gets no further. For "10 20 m" it pushes two
// numbers and leaves the m unread.
void CPD_CONTENT_HANDLER::collectOperands()
{
    for (;;) {
        m_parser.skipWhite();
        int c = m_parser.readByte();
        CPD_OBJ* pObj = nullptr;
        // Numbers, most operands, straight from the bytes held.
        if (m_parser.numberInPlace(&pObj, c)) {
            pushOperand(pObj);
            continue;
        }
        // numberInPlace declined the byte, so it goes back for whoever reads next; at the end of
        // the data there is none to return.
        if (c >= 0)
            m_parser.skip(-1);
        if (startsOperatorOnly(c))
            return; // the keyword is left for readKeyword
        // Remembered because parse consumes bytes even when it fails or returns a keyword, and
        // both cases have to start again from here.
        uint32_t nPos = m_parser.tell();
        if (!m_parser.parse(&pObj, nullptr)) {
            m_parser.seek(nPos);
            // An operand nested too deeply is read past and not pushed, so its operator finds one
            // operand fewer.
            if (skipDeepOperand(nPos))
                continue;
            return;
        }
        if (isKind(pObj, PD_KIND_KEYWORD)) {
            delete pObj;
            m_parser.seek(nPos); // leaves the keyword for readKeyword
            return;
        }
        pushOperand(pObj);
    }
}

void CPD_CONTENT_HANDLER::pushOperand(CPD_OBJ* pObj)
{
    m_operands.add(pObj);
}

// Strings and comments are passed as the parser reads them, so that the
// brackets inside them do not count.
bool CPD_CONTENT_HANDLER::skipDeepOperand(uint32_t nPos)
{
    // "[" and "<<" raise the same counter, and "]" and ">>" lower it, without a check that the
    // kinds match.
    uint32_t nDepth = 0, nDeepest = 0;
    int c = m_parser.readByte();
    // The byte is one that opens an array, a dictionary or a hex string. The last leaves the depth
    // at 0, so the loop ends at once and the operand is refused.
    if (c != '[' && c != '<') {
        m_parser.seek(nPos);
        return false;
    }
    for (;;) {
        int cNext = -1;
        if (c == '[') {
            ++nDepth;
        } else if (c == ']') {
            --nDepth;
        } else if (c == '<') {
            // A second "<" opens a dictionary; otherwise this is a hex string, read up to its ">"
            // so that its digits are not looked at.
            cNext = m_parser.readByte();
            if (cNext == '<') {
                ++nDepth;
            } else {
                while (cNext >= 0 && cNext != '>')
                    cNext = m_parser.readByte();
            }
            cNext = -1;
        } else if (c == '>') {
            // After a single ">" the byte already read is kept in cNext and examined in the next
            // round, as it may itself be a bracket.
            cNext = m_parser.readByte();
            if (cNext == '>') {
                --nDepth;
                cNext = -1;
            }
        } else if (c == '(') {
            // Parentheses nest inside a string, and a backslash takes the byte after it along, so
            // an escaped ")" closes nothing.
            for (int nOpen = 1; nOpen > 0;) {
                int cString = m_parser.readByte();
                if (cString < 0)
                    break;
                if (cString == '\\')
                    m_parser.readByte();
                else if (cString == '(')
                    ++nOpen;
                else if (cString == ')')
                    --nOpen;
            }
        } else if (c == '%') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = m_parser.readByte();
        }
        // The operand must open a level with its first byte and end where
        // its last level closes; a closing byte beyond it is no operand.
        if (nDepth == 0 || c < 0)
            break;
        nDeepest = std::max(nDepth, nDeepest);
        c = cNext >= 0 ? cNext : m_parser.readByte();
    }
    // True needs both a complete operand and a depth beyond the parser's limit. In every other
    // case the parse failed for another reason, and the source returns to where the operand began.
    if (c >= 0 && nDeepest > CPD_PARSER::MAX_NESTING)
        return true;
    m_parser.seek(nPos);
    return false;
}

// Reads up to n bytes, stopping at a white byte, a delimiter or the end of the data; what exceeds
// n stays unread. The result is 0 when a delimiter comes first. A terminating 0 is stored only if
// there is room, so callers go by the returned length.
uint32_t CPD_CONTENT_HANDLER::readKeyword(uint8_t* pBuf, uint32_t n)
{
    m_parser.skipWhite();
    uint32_t nStored = 0;
    while (nStored < n) {
        int c = m_parser.readByte();
        if (c < 0)
            break;
        if (CPD_PARSER::isDelim(c) || CPD_PARSER::isWhite(c)) {
            // The ending byte goes back, since it may begin the next operand: in "BT/F1" the slash
            // is needed for the name.
            m_parser.skip(-1);
            break;
        }
        pBuf[nStored++] = static_cast<uint8_t>(c);
    }
    if (nStored < n)
        pBuf[nStored] = 0;
    return nStored;
}

// Skips white bytes, comments and delimiters; returns the first other byte
// (consumed), or -1 when the data ends.
int CPD_CONTENT_HANDLER::skipSeparators()
{
    for (;;) {
        m_parser.skipWhite();
        int c = m_parser.readByte();
        if (c < 0 || !CPD_PARSER::isDelim(c))
            return c;
    }
}

// Walks the data word by word until a word is exactly "EI" and stops in front of it; false when
// the data ends first. Neither argument is used, as the bytes come from the parser. Each round
// begins at a byte that is neither white nor a delimiter, so readKeyword takes at least one and
// the loop moves on.
bool CPD_CONTENT_HANDLER::skipInlineData(CPD_DICT*, CPD_READER*)
{
    uint8_t abToken[256];
    int c = skipSeparators();
    if (c < 0)
        return false;
    for (;;) {
        m_parser.skip(-1);
        uint32_t n = readKeyword(abToken, sizeof(abToken));
        if (isExactly(abToken, n, "EI")) {
            // Puts the two letters back, because processInlineImage reads the "EI" itself.
            m_parser.skip(-2);
            return true;
        }
        c = skipSeparators();
        if (c < 0)
            return false;
    }
}

// Handles one operator. PD_CMD_DONE is also the result for an unknown operator and for one skipped
// because its operands do not fit, so neither ends the content. An empty keyword, found at the end
// of the data or at a delimiter, gives PD_CMD_END.
int32_t CPD_CONTENT_HANDLER::processCommand()
{
    if (!m_parser.source())
        return PD_CMD_END;
    collectOperands();

    uint8_t abKeyword[10];
    uint32_t nLength = readKeyword(abKeyword, sizeof(abKeyword));
    if (nLength == 0)
        return PD_CMD_END;

    const PD_OP_INFO* pInfo = opTable().find(abKeyword, nLength);
    if (!pInfo) {
        clearOperands(); // unknown operators go with their operands
        return PD_CMD_DONE;
    }
    // Branches off before execute, whose switch over the forms has no case for FORM_IMAGE.
    if (pInfo->nForm == FORM_IMAGE)
        return processInlineImage();

    // 0 and 1 are treated alike: a skipped operator has its operands cleared just as one that ran.
    int nResult = execute(pInfo->nOp, pInfo->nForm, pInfo->nMin);
    if (nResult < 0)
        return PD_CMD_STOPPED; // the caller clears the operands
    clearOperands();
    return PD_CMD_DONE;
}

// Checks and converts the operands, counted from the top of the stack, and
// calls the operation. 1: it ran and went on; 0: skipped for want of fitting
// operands; -1: the operation returned false.
int CPD_CONTENT_HANDLER::execute(uint32_t nOp, uint32_t nForm, uint32_t nMin)
{
    // Operands below the floor belong to an operator of outer content that is still at work.
    uint32_t nCount = m_operands.count() - m_nOperandFloor;
    if (nCount < nMin)
        return 0;
    // Counting from the top tolerates surplus operands: for "1 2 3 l" ppArgs points at the 2, and
    // lineTo gets (2, 3).
    CPD_OBJ** ppTop = m_operands.items() + m_operands.count(); // one past the top
    CPD_OBJ** ppArgs = ppTop - nMin;               // the operands used
    double ad[6] = {0, 0, 0, 0, 0, 0};
    bool bOk = true;

    switch (nForm) {
    // Only the count has been tested. The objects reach the operation whatever their kind, so an
    // override has to look at it.
    case FORM_NONE:
    case FORM_OBJECTS:
        break;
    case FORM_NUMBERS:
        for (uint32_t i = 0; i < nMin; ++i)
            if (!asNumber(ppArgs[i], &ad[i]))
                return 0;
        break;
    case FORM_INT:
        // A real is refused even when its value is whole.
        if (!isKind(ppArgs[0], PD_KIND_INT))
            return 0;
        break;
    case FORM_TF:
        // Only the number is tested; the first operand goes to setFont whatever its kind.
        if (!asNumber(ppArgs[1], &ad[0]))
            return 0;
        break;
    case FORM_DASH: {
        if (!isKind(ppArgs[0], PD_KIND_ARRAY) || !asNumber(ppArgs[1], &ad[0]))
            return 0;
        CPD_ARRAY* pArray = static_cast<CPD_ARRAY*>(ppArgs[0]);
        uint32_t n = pArray->count();
        m_values.resize(n);
        // One element that is not a number drops the whole operator, and the dash set earlier
        // stays.
        for (uint32_t i = 0; i < n; ++i)
            if (!asNumber(pArray->at(i), &m_values[i]))
                return 0;
        break;
    }
    case FORM_STRING:
        if (!isKind(ppArgs[0], PD_KIND_STRING))
            return 0;
        break;
    case FORM_SPACED:
        if (!asNumber(ppArgs[0], &ad[0]) || !asNumber(ppArgs[1], &ad[1]) ||
            !isKind(ppArgs[2], PD_KIND_STRING))
            return 0;
        break;
    case FORM_TJ:
        if (!isKind(ppArgs[0], PD_KIND_ARRAY))
            return 0;
        break;
    case FORM_ALL:
    case FORM_PATTERN: {
        // These forms take every operand above the floor, not just nMin. For "0.5 /P1 scn" nCount
        // is 2, the name on top is left out, and m_values holds the single 0.5.
        uint32_t n = nCount;
        if (nForm == FORM_PATTERN && n > 0 && isKind(ppTop[-1], PD_KIND_NAME))
            --n;
        CPD_OBJ** ppValues = ppTop - nCount;
        m_values.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            if (!asNumber(ppValues[i], &m_values[i]))
                return 0;
        break;
    }
    default:
        return 0;
    }

    // Filled only by the dash, all and pattern forms; for other operators it still holds an
    // earlier one's values. Content run from inside an operation reuses the same array, so an
    // operation must be done with pValues before it calls runEmbedded.
    double* pValues = m_values.items();
    uint32_t nValues = m_values.count();
    switch (nOp) {
    case OP_w: bOk = setLineWidth(ad[0]); break;
    case OP_J: bOk = setLineCap(static_cast<CPD_INT*>(ppArgs[0])->value()); break;
    case OP_j: bOk = setLineJoin(static_cast<CPD_INT*>(ppArgs[0])->value()); break;
    case OP_M: bOk = setMiterLimit(ad[0]); break;
    case OP_d: bOk = setDash(nValues, pValues, ad[0]); break;
    case OP_ri: bOk = setRenderingIntent(ppArgs[0]); break;
    case OP_i: bOk = setFlatness(ad[0]); break;
    case OP_gs: bOk = setExtGState(ppArgs[0]); break;
    case OP_q: bOk = saveState(); break;
    case OP_Q: bOk = restoreState(); break;
    case OP_cm: bOk = concatMatrix(ad); break;
    case OP_m: bOk = moveTo(ad[0], ad[1]); break;
    case OP_l: bOk = lineTo(ad[0], ad[1]); break;
    case OP_c: bOk = curveTo(ad[0], ad[1], ad[2], ad[3], ad[4], ad[5]); break;
    case OP_v: bOk = curveToV(ad[0], ad[1], ad[2], ad[3]); break;
    case OP_y: bOk = curveToY(ad[0], ad[1], ad[2], ad[3]); break;
    case OP_h: bOk = closePath(); break;
    case OP_re: bOk = rectangle(ad[0], ad[1], ad[2], ad[3]); break;
    case OP_S: bOk = stroke(); break;
    case OP_s: bOk = closeStroke(); break;
    case OP_f: bOk = fill(); break;
    case OP_F: bOk = fillCompat(); break;
    case OP_fStar: bOk = fillEvenOdd(); break;
    case OP_B: bOk = fillStroke(); break;
    case OP_BStar: bOk = fillStrokeEvenOdd(); break;
    case OP_b: bOk = closeFillStroke(); break;
    case OP_bStar: bOk = closeFillStrokeEvenOdd(); break;
    case OP_n: bOk = endPath(); break;
    case OP_W: bOk = clip(); break;
    case OP_WStar: bOk = clipEvenOdd(); break;
    case OP_BT: bOk = beginText(); break;
    case OP_ET: bOk = endText(); break;
    case OP_Tc: bOk = setCharSpacing(ad[0]); break;
    case OP_Tw: bOk = setWordSpacing(ad[0]); break;
    case OP_Tz: bOk = setHorizScaling(ad[0]); break;
    case OP_TL: bOk = setLeading(ad[0]); break;
    case OP_Tf: bOk = setFont(ppArgs[0], ad[0]); break;
    case OP_Tr: bOk = setRenderMode(static_cast<CPD_INT*>(ppArgs[0])->value()); break;
    case OP_Ts: bOk = setRise(ad[0]); break;
    case OP_Td: bOk = moveText(ad[0], ad[1]); break;
    case OP_TD: bOk = moveTextSetLeading(ad[0], ad[1]); break;
    case OP_Tm: bOk = setTextMatrix(ad); break;
    case OP_TStar: bOk = nextLine(); break;
    case OP_Tj: {
        // The bytes remain the operand's own and go with it when the operands are cleared after
        // the call.
        CPD_STRING* pString = static_cast<CPD_STRING*>(ppArgs[0]);
        bOk = showText(pString->length(), pString->data());
        break;
    }
    case OP_Quote: {
        CPD_STRING* pString = static_cast<CPD_STRING*>(ppArgs[0]);
        bOk = nextLineShowText(pString->length(), pString->data());
        break;
    }
    case OP_DoubleQuote: {
        CPD_STRING* pString = static_cast<CPD_STRING*>(ppArgs[2]);
        bOk = nextLineShowTextSpaced(ad[0], ad[1], pString->length(), pString->data());
        break;
    }
    case OP_TJ: bOk = showTextArray(static_cast<CPD_ARRAY*>(ppArgs[0])); break;
    case OP_d0: bOk = setCharWidth(ad[0], ad[1]); break;
    case OP_d1: bOk = setCacheDevice(ad[0], ad[1], ad[2], ad[3], ad[4], ad[5]); break;
    case OP_cs: bOk = setFillColorSpace(ppArgs[0]); break;
    case OP_CS: bOk = setStrokeColorSpace(ppArgs[0]); break;
    case OP_sc: bOk = setFillColor(nValues, pValues); break;
    case OP_SC: bOk = setStrokeColor(nValues, pValues); break;
    case OP_scn:
    case OP_SCN: {
        // Fewer values than operands means that the conversion above left out a name, which is
        // then the top operand; otherwise the operation gets null.
        CPD_OBJ* pPattern = nValues < nCount ? ppTop[-1] : nullptr;
        bOk = nOp == OP_scn ? setFillColorN(nValues, pValues, pPattern)
                            : setStrokeColorN(nValues, pValues, pPattern);
        break;
    }
    case OP_g: bOk = setFillGray(ad[0]); break;
    case OP_G: bOk = setStrokeGray(ad[0]); break;
    case OP_rg: bOk = setFillRGB(ad[0], ad[1], ad[2]); break;
    case OP_RG: bOk = setStrokeRGB(ad[0], ad[1], ad[2]); break;
    case OP_k: bOk = setFillCMYK(ad[0], ad[1], ad[2], ad[3]); break;
    case OP_K: bOk = setStrokeCMYK(ad[0], ad[1], ad[2], ad[3]); break;
    case OP_sh: bOk = shadeFill(ppArgs[0]); break;
    case OP_Do: bOk = paintXObject(ppArgs[0]); break;
    case OP_BMC: bOk = beginMarkedContent(ppArgs[0]); break;
    case OP_BDC: bOk = beginMarkedContentProps(ppArgs[0], ppArgs[1]); break;
    case OP_EMC: bOk = endMarkedContent(); break;
    case OP_MP: bOk = markPoint(ppArgs[0]); break;
    case OP_DP: bOk = markPointProps(ppArgs[0], ppArgs[1]); break;
    case OP_BX: bOk = beginCompat(); break;
    case OP_EX: bOk = endCompat(); break;
    default: break;
    }
    return bOk ? 1 : -1;
}

// Passes on the elements in order: [(A) -120 (B)] calls showTextElement, adjustText(-120) and
// showTextElement again. Elements of other kinds are passed over. The first false ends the array
// and, through execute, the content.
bool CPD_CONTENT_HANDLER::showTextArray(CPD_ARRAY* pArray)
{
    uint32_t n = pArray->count();
    for (uint32_t i = 0; i < n; ++i) {
        CPD_OBJ* pElem = pArray->at(i);
        double dAdjust = 0;
        if (isKind(pElem, PD_KIND_STRING)) {
            CPD_STRING* pString = static_cast<CPD_STRING*>(pElem);
            if (!showTextElement(pString->length(), pString->data()))
                return false;
        } else if (asNumber(pElem, &dAdjust)) {
            if (!adjustText(dAdjust))
                return false;
        }
    }
    return true;
}

// Reads everything from behind "BI" to the end of "EI": dictionary, "ID", data, "EI". The steps
// share one read position, so each must leave it exactly where the next begins.
int32_t CPD_CONTENT_HANDLER::processInlineImage()
{
    // 1. The image dictionary: name/value pairs up to the next keyword.
    std::unique_ptr<CPD_DICT> pDict(new CPD_DICT);
    for (;;) {
        uint32_t nPos = m_parser.tell();
        CPD_OBJ* pKey = nullptr;
        if (!m_parser.parse(&pKey, nullptr)) {
            m_parser.seek(nPos);
            break;
        }
        // parse can succeed without yielding an object, and a key has to be a name.
        if (!pKey)
            return PD_CMD_BAD_IMAGE;
        if (pKey->kind() == PD_KIND_KEYWORD) {
            delete pKey;
            // Goes back in front of the keyword, so that step 2 can read it and compare it with
            // "ID".
            m_parser.seek(nPos);
            break;
        }
        if (pKey->kind() != PD_KIND_NAME) {
            delete pKey;
            return PD_CMD_BAD_IMAGE;
        }
        CPD_OBJ* pValue = nullptr;
        if (!m_parser.parse(&pValue, nullptr)) {
            // Until insertKey receives it, the key is a bare pointer that this exit has to delete.
            delete pKey;
            return PD_CMD_BAD_IMAGE;
        }
        pDict->insertKey(static_cast<CPD_NAME*>(pKey), pValue);
    }

    // 2. The data starts after "ID".
    uint8_t abKeyword[10];
    uint32_t nLength = readKeyword(abKeyword, sizeof(abKeyword));
    if (!isExactly(abKeyword, nLength, "ID"))
        return PD_CMD_BAD_IMAGE;

    // 3, 4. The filters, with the abbreviated keys first.
    CPD_OBJ* pFilter = pDict->getKey("F");
    // The full name counts only when the abbreviated key is absent.
    if (!pFilter)
        pFilter = pDict->getKey("Filter");
    CPD_OBJ* pParams = pDict->getKey("DP");
    if (!pParams)
        pParams = pDict->getKey("DecodeParms");
    std::unique_ptr<PD_FILTER_LIST> pFilters(new PD_FILTER_LIST);
    bool bUsable = true;
    try {
        buildFilterChain(pFilters.get(), pFilter, pParams);
    } catch (...) {
        // The library throws plain values of several types, hence the catch of everything. The
        // image is lost, but the content behind it can still be read.
        bUsable = false; // such an image is skipped to its "EI" unseen
    }

    // 5. One white byte after "ID" belongs to the keyword.
    int c = m_parser.readByte();
    // Only one white byte is taken, as a second may already be image data; any other byte is data
    // and goes back.
    if (c >= 0 && !CPD_PARSER::isWhite(c))
        m_parser.skip(-1);

    // 6, 7. Hand the data to the operation through its decoders, or skip it.
    bool bOk;
    if (bUsable) {
        // The chain goes after the call; the content source is only borrowed.
        std::unique_ptr<CPD_READER> pReader =
            stackDecoders(pFilters.get(), std::unique_ptr<CPD_READER>(new CPD_INLINE_READER(m_parser.source())));
        // The operation must read the data up to its "EI", because the keyword is checked right
        // after the call. An override that returns true without reading leaves image bytes there,
        // which ends in PD_CMD_BAD_IMAGE.
        bOk = inlineImage(pDict.get(), pReader.get());
        pReader.reset();
        if (!bOk)
            return PD_CMD_STOPPED;
    } else {
        if (!skipInlineData(pDict.get(), nullptr))
            return PD_CMD_BAD_IMAGE;
    }

    nLength = readKeyword(abKeyword, sizeof(abKeyword));
    if (!isExactly(abKeyword, nLength, "EI"))
        return PD_CMD_BAD_IMAGE;
    // "BI" uses no operands, but some may have stood in front of it; execute was not involved, so
    // they are cleared here.
    clearOperands();
    return PD_CMD_DONE;
}

// The operations of the base do nothing and let the interpretation go on.
bool CPD_CONTENT_HANDLER::setLineWidth(double) { return true; }
bool CPD_CONTENT_HANDLER::setLineCap(int32_t) { return true; }
bool CPD_CONTENT_HANDLER::setLineJoin(int32_t) { return true; }
bool CPD_CONTENT_HANDLER::setMiterLimit(double) { return true; }
// The values lie in m_values and are overwritten by later operators, so an override that keeps the
// dash has to copy them.
bool CPD_CONTENT_HANDLER::setDash(uint32_t, const double*, double) { return true; }
bool CPD_CONTENT_HANDLER::setRenderingIntent(CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::setFlatness(double) { return true; }
bool CPD_CONTENT_HANDLER::setExtGState(CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::saveState() { return true; }
bool CPD_CONTENT_HANDLER::restoreState() { return true; }
// Points at six doubles local to execute, in the order a b c d e f; they are gone after the call.
bool CPD_CONTENT_HANDLER::concatMatrix(const double*) { return true; }
bool CPD_CONTENT_HANDLER::moveTo(double, double) { return true; }
bool CPD_CONTENT_HANDLER::lineTo(double, double) { return true; }
bool CPD_CONTENT_HANDLER::curveTo(double, double, double, double, double, double) { return true; }
// Gets two points only. The first control point is the current point, which this class does not
// track, so an override needs its own record of it.
bool CPD_CONTENT_HANDLER::curveToV(double, double, double, double) { return true; }
// Here the second point serves as both the last control point and the end point.
bool CPD_CONTENT_HANDLER::curveToY(double, double, double, double) { return true; }
bool CPD_CONTENT_HANDLER::closePath() { return true; }
bool CPD_CONTENT_HANDLER::rectangle(double, double, double, double) { return true; }
bool CPD_CONTENT_HANDLER::stroke() { return true; }
bool CPD_CONTENT_HANDLER::closeStroke() { return true; }
bool CPD_CONTENT_HANDLER::fill() { return true; }
// F has an operation of its own and does not call fill, so a handler that fills paths overrides
// both.
bool CPD_CONTENT_HANDLER::fillCompat() { return true; }
bool CPD_CONTENT_HANDLER::fillEvenOdd() { return true; }
bool CPD_CONTENT_HANDLER::fillStroke() { return true; }
bool CPD_CONTENT_HANDLER::fillStrokeEvenOdd() { return true; }
bool CPD_CONTENT_HANDLER::closeFillStroke() { return true; }
bool CPD_CONTENT_HANDLER::closeFillStrokeEvenOdd() { return true; }
bool CPD_CONTENT_HANDLER::endPath() { return true; }
bool CPD_CONTENT_HANDLER::clip() { return true; }
bool CPD_CONTENT_HANDLER::clipEvenOdd() { return true; }
bool CPD_CONTENT_HANDLER::beginText() { return true; }
bool CPD_CONTENT_HANDLER::endText() { return true; }
bool CPD_CONTENT_HANDLER::setCharSpacing(double) { return true; }
bool CPD_CONTENT_HANDLER::setWordSpacing(double) { return true; }
bool CPD_CONTENT_HANDLER::setHorizScaling(double) { return true; }
bool CPD_CONTENT_HANDLER::setLeading(double) { return true; }
bool CPD_CONTENT_HANDLER::setFont(CPD_OBJ*, double) { return true; }
bool CPD_CONTENT_HANDLER::setRenderMode(int32_t) { return true; }
bool CPD_CONTENT_HANDLER::setRise(double) { return true; }
bool CPD_CONTENT_HANDLER::moveText(double, double) { return true; }
bool CPD_CONTENT_HANDLER::moveTextSetLeading(double, double) { return true; }
bool CPD_CONTENT_HANDLER::setTextMatrix(const double*) { return true; }
bool CPD_CONTENT_HANDLER::nextLine() { return true; }
bool CPD_CONTENT_HANDLER::showText(uint32_t, const uint8_t*) { return true; }
// Does not call nextLine or showText: a handler overriding only those two misses the text of the '
// and " operators.
bool CPD_CONTENT_HANDLER::nextLineShowText(uint32_t, const uint8_t*) { return true; }
bool CPD_CONTENT_HANDLER::nextLineShowTextSpaced(double, double, uint32_t, const uint8_t*)
{
    return true;
}
// Called for each string of a TJ array; showText is not involved, so a handler that shows text
// needs both.
bool CPD_CONTENT_HANDLER::showTextElement(uint32_t, const uint8_t*) { return true; }
bool CPD_CONTENT_HANDLER::adjustText(double) { return true; }
bool CPD_CONTENT_HANDLER::setCharWidth(double, double) { return true; }
bool CPD_CONTENT_HANDLER::setCacheDevice(double, double, double, double, double, double)
{
    return true;
}
bool CPD_CONTENT_HANDLER::setFillColorSpace(CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::setStrokeColorSpace(CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::setFillColor(uint32_t, const double*) { return true; }
// The last argument is the object left on top as the pattern name, or null when all operands were
// numbers.
bool CPD_CONTENT_HANDLER::setFillColorN(uint32_t, const double*, CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::setStrokeColor(uint32_t, const double*) { return true; }
bool CPD_CONTENT_HANDLER::setStrokeColorN(uint32_t, const double*, CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::setFillGray(double) { return true; }
bool CPD_CONTENT_HANDLER::setStrokeGray(double) { return true; }
bool CPD_CONTENT_HANDLER::setFillRGB(double, double, double) { return true; }
bool CPD_CONTENT_HANDLER::setStrokeRGB(double, double, double) { return true; }
bool CPD_CONTENT_HANDLER::setFillCMYK(double, double, double, double) { return true; }
bool CPD_CONTENT_HANDLER::setStrokeCMYK(double, double, double, double) { return true; }
bool CPD_CONTENT_HANDLER::shadeFill(CPD_OBJ*) { return true; }
// Reads nothing, so an image that reaches this version normally fails the check for "EI"; handlers
// of content with inline images override it.
bool CPD_CONTENT_HANDLER::inlineImage(CPD_DICT*, CPD_READER*) { return true; }
bool CPD_CONTENT_HANDLER::paintXObject(CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::beginMarkedContent(CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::beginMarkedContentProps(CPD_OBJ*, CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::endMarkedContent() { return true; }
bool CPD_CONTENT_HANDLER::markPoint(CPD_OBJ*) { return true; }
bool CPD_CONTENT_HANDLER::markPointProps(CPD_OBJ*, CPD_OBJ*) { return true; }
// Unknown operators are skipped everywhere, not only between BX and EX, so nothing depends on
// these two.
bool CPD_CONTENT_HANDLER::beginCompat() { return true; }
bool CPD_CONTENT_HANDLER::endCompat() { return true; }

// Passes over the encoded bytes without running the decoders, leaving the parser in front of "EI"
// as processInlineImage requires. False, when no "EI" is found, stops the content.
bool CPD_CONTENT_SKIPPER::inlineImage(CPD_DICT* pDict, CPD_READER* pData)
{
    return skipInlineData(pDict, pData);
}
