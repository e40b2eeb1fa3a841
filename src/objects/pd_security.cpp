#include "objects/pd_security.h"

#include <cstdio>
#include <cstring>

#include "objects/pd_crypto.h"
#include "objects/pd_md5.h"
#include "objects/pd_obj.h"
#include "objects/pd_password.h"
#include "objects/pd_rc4.h"

uint32_t pdDecryptAesData(const PD_CRYPT_KEY& key, uint8_t* pData, uint32_t nLength)
{
    if (nLength < PD_AES_CBC_DECRYPTER::BLOCK)
        return 0;
    uint32_t nBody = (nLength - PD_AES_CBC_DECRYPTER::BLOCK) & ~uint32_t(PD_AES_CBC_DECRYPTER::BLOCK - 1);
    uint8_t* pBody = pData + PD_AES_CBC_DECRYPTER::BLOCK;
    PD_AES_CBC_DECRYPTER(key.abKey, key.nLength, pData).decrypt(pBody, nBody);
    if (nBody) {
        uint32_t nPad = pBody[nBody - 1];
        bool bPadded = nPad >= 1 && nPad <= PD_AES_CBC_DECRYPTER::BLOCK;
        for (uint32_t i = 1; bPadded && i <= nPad; ++i)
            bPadded = pBody[nBody - i] == nPad;
        if (bPadded)
            nBody -= nPad;
    }
    std::memmove(pData, pBody, nBody);
    return nBody;
}

// ---------------------------------------------------------------------------
// Object keys

CPD_OBJECT_KEY::CPD_OBJECT_KEY(const CPD_SECU_HANDLER& handler, uint32_t nNumber, uint32_t nGeneration)
    : m_handler(handler), m_nNumber(nNumber), m_nGeneration(nGeneration)
{
    m_stringKey.nMethod = PD_CRYPT_NONE;
    m_stringKey.nLength = 0;
    if (handler.stringMethod() != PD_CRYPT_NONE)
        handler.keyFor(handler.stringMethod(), nNumber, nGeneration, &m_stringKey);
}

uint32_t CPD_OBJECT_KEY::decrypt(uint8_t* pData, uint32_t nLength)
{
    switch (m_stringKey.nMethod) {
    case PD_CRYPT_RC4:
        PD_RC4(m_stringKey.abKey, m_stringKey.nLength).process(pData, nLength);
        return nLength;
    case PD_CRYPT_AES:
        return pdDecryptAesData(m_stringKey, pData, nLength);
    default:
        return nLength;
    }
}

bool CPD_OBJECT_KEY::streamKey(const uint8_t* pName, uint32_t nNameLength, bool bMetadata,
                               PD_CRYPT_KEY* pOut) const
{
    PdCryptMethod nMethod = pName ? m_handler.methodOf(pName, nNameLength) : m_handler.streamMethod();
    if (nMethod == PD_CRYPT_NONE || (!pName && bMetadata && !m_handler.encryptsMetadata()))
        return false;
    m_handler.keyFor(nMethod, m_nNumber, m_nGeneration, pOut);
    return true;
}

// ---------------------------------------------------------------------------
// The handler

std::unique_ptr<CPD_SECU_HANDLER> CPD_SECU_HANDLER::withFileKey(int32_t nR, const uint8_t* pKey, uint32_t nLength,
                                                                PdCryptMethod nStrings, PdCryptMethod nStreams)
{
    std::unique_ptr<CPD_SECU_HANDLER> pHandler(new CPD_SECU_HANDLER);
    pHandler->m_nR = nR;
    pHandler->m_nKeyLength = nLength > sizeof pHandler->m_abFileKey ? uint32_t(sizeof pHandler->m_abFileKey) : nLength;
    std::memcpy(pHandler->m_abFileKey, pKey, pHandler->m_nKeyLength);
    pHandler->m_nStrings = nStrings;
    pHandler->m_nStreams = nStreams;
    return pHandler;
}

std::unique_ptr<CPD_OBJECT_KEY> CPD_SECU_HANDLER::objectKey(uint32_t nNumber, uint32_t nGeneration) const
{
    return std::unique_ptr<CPD_OBJECT_KEY>(new CPD_OBJECT_KEY(*this, nNumber, nGeneration));
}

void CPD_SECU_HANDLER::keyFor(PdCryptMethod nMethod, uint32_t nNumber, uint32_t nGeneration,
                              PD_CRYPT_KEY* pOut) const
{
    pOut->nMethod = nMethod;
    if (m_nR >= 5) {
        pOut->nLength = 32;
        std::memcpy(pOut->abKey, m_abFileKey, 32);
        return;
    }
    uint8_t abInput[16 + 5 + 4];
    std::memcpy(abInput, m_abFileKey, m_nKeyLength);
    uint8_t* p = abInput + m_nKeyLength;
    *p++ = uint8_t(nNumber);
    *p++ = uint8_t(nNumber >> 8);
    *p++ = uint8_t(nNumber >> 16);
    *p++ = uint8_t(nGeneration);
    *p++ = uint8_t(nGeneration >> 8);
    if (nMethod == PD_CRYPT_AES) {
        std::memcpy(p, "sAlT", 4);
        p += 4;
    }
    uint8_t abDigest[16];
    PD_MD5::digest(abInput, size_t(p - abInput), abDigest);
    pOut->nLength = m_nKeyLength + 5 < 16 ? m_nKeyLength + 5 : 16;
    std::memcpy(pOut->abKey, abDigest, pOut->nLength);
}

PdCryptMethod CPD_SECU_HANDLER::methodOf(const uint8_t* pName, uint32_t nLength) const
{
    for (const PD_CRYPT_FILTER& filter : m_filters)
        if (filter.strName.size() == nLength && std::memcmp(filter.strName.data(), pName, nLength) == 0)
            return filter.nMethod;
    return PD_CRYPT_NONE;
}

// Reads an Encrypt dictionary into a handler and tries the passwords.
struct PD_SECURITY_SETUP {
    CPD_DICT* pDict = nullptr;
    int32_t nV = 0;
    int32_t nR = 0;
    bool bHasV = false;
    bool bHasR = false;
    std::string strFilter = "Standard";
    std::unique_ptr<CPD_SECU_HANDLER> pHandler;
    PD_PASSWORD_INPUT in{};

    PdSecurityFailure run(CPD_OBJ* pEncrypt, CPD_OBJ* pId, const PD_SECURITY_OPTIONS& options);
    PdSecurityFailure readVersion();
    PdSecurityFailure readCryptFilters();
    PdSecurityFailure readValues(CPD_OBJ* pId);
    PdSecurityFailure tryPasswords(const PD_SECURITY_OPTIONS& options);
    bool methodOfFilter(CPD_OBJ* pValue, PdCryptMethod* pnMethod) const;
    bool namedMethod(CPD_OBJ* pName, PdCryptMethod* pnMethod) const;
    std::string unsupportedText() const;
};

namespace {

CPD_STRING* stringEntry(CPD_DICT* pDict, const char* szKey)
{
    return tryAs<CPD_STRING>(pDict->getKey(szKey));
}

// Revisions 2 to 4 take the password in the document's own encoding:
// UTF-8 text of Latin-1 characters becomes their Latin-1 bytes.
std::string legacyPassword(const char* szPassword)
{
    std::string strOut;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(szPassword);
    while (*p) {
        if (p[0] < 0x80) {
            strOut += char(*p++);
        } else if ((p[0] == 0xC2 || p[0] == 0xC3) && (p[1] & 0xC0) == 0x80) {
            strOut += char(((p[0] & 0x03) << 6) | (p[1] & 0x3F));
            p += 2;
        } else {
            return szPassword; // beyond Latin-1: the bytes as they are
        }
    }
    return strOut;
}

} // namespace

std::string PD_SECURITY_SETUP::unsupportedText() const
{
    char szText[200];
    char szV[16] = "none", szR[16] = "none";
    if (bHasV)
        std::snprintf(szV, sizeof szV, "%d", int(nV));
    if (bHasR)
        std::snprintf(szR, sizeof szR, "%d", int(nR));
    std::snprintf(szText, sizeof szText, "encrypted with an unsupported security handler (Filter %.60s, V %s, R %s)",
                  strFilter.c_str(), szV, szR);
    return szText;
}

PdSecurityFailure PD_SECURITY_SETUP::readVersion()
{
    CPD_INT* pV = tryAs<CPD_INT>(pDict->getKey("V"));
    CPD_INT* pR = tryAs<CPD_INT>(pDict->getKey("R"));
    bHasV = pV != nullptr;
    bHasR = pR != nullptr;
    nV = pV ? pV->value() : 0;
    nR = pR ? pR->value() : (nV == 1 ? 2 : 0); // version 1 has always meant revision 2
    if (CPD_OBJ* pFilter = pDict->getKey("Filter")) {
        CPD_NAME* pName = tryAs<CPD_NAME>(pFilter);
        strFilter = pName ? std::string(pName->text(), pName->length()) : "?";
        if (!pName || !pName->equals("Standard", 8))
            return PD_SECURITY_UNSUPPORTED;
    }
    CPD_SECU_HANDLER& h = *pHandler;
    h.m_nR = nR;
    int32_t nBits = 40;
    if (CPD_INT* pLength = tryAs<CPD_INT>(pDict->getKey("Length")))
        nBits = pLength->value();
    bool bBitsOk = nBits >= 40 && nBits <= 128 && nBits % 8 == 0;
    switch (nV) {
    case 1:
        if (nR != 2 && nR != 3)
            return PD_SECURITY_UNSUPPORTED;
        h.m_nKeyLength = 5;
        return PD_SECURITY_OPENED;
    case 2:
        if ((nR != 2 && nR != 3) || !bBitsOk || (nR == 2 && nBits != 40))
            return PD_SECURITY_UNSUPPORTED;
        h.m_nKeyLength = uint32_t(nBits / 8);
        return PD_SECURITY_OPENED;
    case 4:
        if (nR != 4)
            return PD_SECURITY_UNSUPPORTED;
        h.m_nKeyLength = bBitsOk ? uint32_t(nBits / 8) : 16;
        return readCryptFilters();
    case 5:
        if (nR != 5 && nR != 6)
            return PD_SECURITY_UNSUPPORTED;
        h.m_nKeyLength = 32;
        return readCryptFilters();
    default:
        return PD_SECURITY_UNSUPPORTED;
    }
}

bool PD_SECURITY_SETUP::methodOfFilter(CPD_OBJ* pValue, PdCryptMethod* pnMethod) const
{
    CPD_DICT* pFilter = tryAs<CPD_DICT>(pValue);
    CPD_NAME* pCfm = pFilter ? tryAs<CPD_NAME>(pFilter->getKey("CFM")) : nullptr;
    if (!pCfm || pCfm->equalsText("None")) {
        *pnMethod = PD_CRYPT_NONE;
        return true;
    }
    // Revisions 5 and 6 key every object with the file key: AES-256 only.
    if (nR < 5 && pCfm->length() == 2 && pCfm->equalsText("V2"))
        *pnMethod = PD_CRYPT_RC4;
    else if (nR < 5 && pCfm->length() == 5 && pCfm->equalsText("AESV2"))
        *pnMethod = PD_CRYPT_AES;
    else if (nR >= 5 && pCfm->length() == 5 && pCfm->equalsText("AESV3"))
        *pnMethod = PD_CRYPT_AES;
    else
        return false;
    return true;
}

bool PD_SECURITY_SETUP::namedMethod(CPD_OBJ* pValue, PdCryptMethod* pnMethod) const
{
    CPD_NAME* pName = tryAs<CPD_NAME>(pValue);
    if (!pName || (pName->length() == 8 && pName->equalsText("Identity"))) {
        *pnMethod = PD_CRYPT_NONE;
        return true;
    }
    for (const CPD_SECU_HANDLER::PD_CRYPT_FILTER& filter : pHandler->m_filters) {
        if (filter.strName.size() == pName->length() &&
            std::memcmp(filter.strName.data(), pName->data(), pName->length()) == 0) {
            *pnMethod = filter.nMethod;
            return true;
        }
    }
    return false; // a filter the dictionary does not define
}

PdSecurityFailure PD_SECURITY_SETUP::readCryptFilters()
{
    CPD_SECU_HANDLER& h = *pHandler;
    if (CPD_DICT* pCf = tryAs<CPD_DICT>(pDict->getKey("CF"))) {
        bool bKnown = true;
        pCf->forEach([&](PD_DICT_ENTRY* pEntry) {
            PdCryptMethod nMethod = PD_CRYPT_NONE;
            if (!methodOfFilter(pEntry->pValue, &nMethod))
                bKnown = false;
            h.m_filters.push_back({std::string(pEntry->pKey->text(), pEntry->pKey->length()), nMethod});
        });
        if (!bKnown)
            return PD_SECURITY_UNSUPPORTED;
    }
    if (!namedMethod(pDict->getKey("StmF"), &h.m_nStreams) || !namedMethod(pDict->getKey("StrF"), &h.m_nStrings))
        return PD_SECURITY_UNSUPPORTED;
    if (CPD_BOOL* pMetadata = tryAs<CPD_BOOL>(pDict->getKey("EncryptMetadata")))
        h.m_bEncryptMetadata = pMetadata->value();
    return PD_SECURITY_OPENED;
}

PdSecurityFailure PD_SECURITY_SETUP::readValues(CPD_OBJ* pId)
{
    in.nR = nR;
    in.nKeyLength = pHandler->m_nKeyLength;
    CPD_INT* pP = tryAs<CPD_INT>(pDict->getKey("P"));
    in.nP = pP ? pP->value() : 0;
    in.bEncryptMetadata = pHandler->m_bEncryptMetadata;
    CPD_STRING* pO = stringEntry(pDict, "O");
    CPD_STRING* pU = stringEntry(pDict, "U");
    if (!pO || !pU)
        return PD_SECURITY_DAMAGED;
    in.pO = pO->data();
    in.nOLength = pO->length();
    in.pU = pU->data();
    in.nULength = pU->length();
    if (nR >= 5) {
        CPD_STRING* pOE = stringEntry(pDict, "OE");
        CPD_STRING* pUE = stringEntry(pDict, "UE");
        if (pOE) {
            in.pOE = pOE->data();
            in.nOELength = pOE->length();
        }
        if (pUE) {
            in.pUE = pUE->data();
            in.nUELength = pUE->length();
        }
        return PD_SECURITY_OPENED;
    }
    // Revisions 2 to 4 key the file with the ID's first string.
    CPD_ARRAY* pIdArray = tryAs<CPD_ARRAY>(pId);
    CPD_STRING* pIdString = pIdArray ? tryAs<CPD_STRING>(pIdArray->at(0)) : nullptr;
    if (!pIdString)
        return PD_SECURITY_DAMAGED;
    in.pId = pIdString->data();
    in.nIdLength = pIdString->length();
    return PD_SECURITY_OPENED;
}

PdSecurityFailure PD_SECURITY_SETUP::tryPasswords(const PD_SECURITY_OPTIONS& options)
{
    CPD_SECU_HANDLER& h = *pHandler;
    const uint32_t dwExtraction = 4 | 16 | 2048;
    bool bPermitted = (uint32_t(in.nP) & dwExtraction) == dwExtraction;
    bool bUserRefused = false;
    uint8_t abKey[PD_MAX_FILE_KEY];
    CPD_STRING* pPerms = stringEntry(pDict, "Perms");

    // A right user password opens when the permissions allow extraction;
    // from revision 5 on, only when Perms (under the file key) confirms them.
    auto tryUser = [&](const std::string& strPassword) {
        if (!pdCheckUserPassword(in, reinterpret_cast<const uint8_t*>(strPassword.data()), strPassword.size(), abKey))
            return false;
        bool bConfirmed = nR < 5 || (pPerms && pdCheckPerms(abKey, pPerms->data(), pPerms->length(), in.nP, nullptr));
        if ((bPermitted && bConfirmed) || options.bIgnorePermissions)
            return true;
        bUserRefused = true;
        return false;
    };
    auto tryOwner = [&](const std::string& strPassword) {
        return pdCheckOwnerPassword(in, reinterpret_cast<const uint8_t*>(strPassword.data()), strPassword.size(), abKey);
    };

    bool bOpened = false;
    if (options.szPassword) {
        std::string strPassword = nR >= 5 ? std::string(options.szPassword) : legacyPassword(options.szPassword);
        bOpened = tryUser(strPassword) || tryOwner(strPassword);
    }
    if (!bOpened)
        bOpened = tryUser(std::string()) || tryOwner(std::string());
    if (!bOpened)
        return bUserRefused ? PD_SECURITY_NO_EXTRACTION : PD_SECURITY_PASSWORD_NEEDED;
    std::memcpy(h.m_abFileKey, abKey, h.m_nKeyLength);
    return PD_SECURITY_OPENED;
}

PdSecurityFailure PD_SECURITY_SETUP::run(CPD_OBJ* pEncrypt, CPD_OBJ* pId, const PD_SECURITY_OPTIONS& options)
{
    pDict = tryAs<CPD_DICT>(pEncrypt);
    if (!pDict)
        return PD_SECURITY_DAMAGED;
    pHandler.reset(new CPD_SECU_HANDLER);
    PdSecurityFailure nFailure = readVersion();
    if (nFailure == PD_SECURITY_OPENED)
        nFailure = readValues(pId);
    if (nFailure == PD_SECURITY_OPENED)
        nFailure = tryPasswords(options);
    return nFailure;
}

std::unique_ptr<CPD_SECU_HANDLER> CPD_SECU_HANDLER::setupSecurity(CPD_OBJ* pEncrypt, CPD_OBJ* pId,
                                                                  const PD_SECURITY_OPTIONS& options,
                                                                  PdSecurityFailure* pnFailure,
                                                                  std::string* pstrFailure)
{
    PD_SECURITY_SETUP setup;
    PdSecurityFailure nFailure;
    try {
        nFailure = setup.run(pEncrypt, pId, options);
    } catch (int) {
        nFailure = PD_SECURITY_DAMAGED; // a reference that cannot be resolved
    } catch (_PD_ERROR_TAG) {
        nFailure = PD_SECURITY_DAMAGED;
    }
    if (pnFailure)
        *pnFailure = nFailure;
    if (pstrFailure) {
        switch (nFailure) {
        case PD_SECURITY_OPENED:
            pstrFailure->clear();
            break;
        case PD_SECURITY_PASSWORD_NEEDED:
            *pstrFailure = "encrypted: a password is needed";
            break;
        case PD_SECURITY_NO_EXTRACTION:
            *pstrFailure = "encrypted: the document's permissions do not allow text extraction";
            break;
        case PD_SECURITY_UNSUPPORTED:
            *pstrFailure = setup.unsupportedText();
            break;
        default:
            *pstrFailure = "encrypted, and the Encrypt dictionary or the trailer's ID is damaged";
            break;
        }
    }
    if (nFailure != PD_SECURITY_OPENED)
        return nullptr;
    return std::move(setup.pHandler);
}
