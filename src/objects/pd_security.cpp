#include "objects/pd_security.h"

#include "objects/pd_md5.h"
#include "objects/pd_obj.h"
#include "objects/pd_password.h"
#include "objects/pd_rc4.h"

#include <cstring>

CPD_OBJECT_KEY::CPD_OBJECT_KEY(const uint8_t abKey[KEY_SIZE]) { memcpy(m_abKey, abKey, KEY_SIZE); }

void CPD_OBJECT_KEY::decrypt(uint8_t* pData, uint32_t nLength)
{
    PD_RC4 rc4(m_abKey, KEY_SIZE);
    rc4.process(pData, nLength);
}

CPD_SECU_HANDLER::CPD_SECU_HANDLER(const uint8_t abFileKey[FILE_KEY_SIZE])
{
    memcpy(m_abFileKey, abFileKey, FILE_KEY_SIZE);
}

std::unique_ptr<CPD_OBJECT_KEY> CPD_SECU_HANDLER::objectKey(uint32_t nNumber, uint32_t nGeneration)
{
    uint8_t abInput[FILE_KEY_SIZE + 5];
    memcpy(abInput, m_abFileKey, FILE_KEY_SIZE);
    abInput[5] = uint8_t(nNumber);
    abInput[6] = uint8_t(nNumber >> 8);
    abInput[7] = uint8_t(nNumber >> 16);
    abInput[8] = uint8_t(nGeneration);
    abInput[9] = uint8_t(nGeneration >> 8);
    uint8_t abDigest[16];
    PD_MD5::digest(abInput, sizeof(abInput), abDigest);
    return std::unique_ptr<CPD_OBJECT_KEY>(new CPD_OBJECT_KEY(abDigest));
}

void pdComputeFileKey(const PD_SECURITY_INPUT& in, const uint8_t abPassword[32],
                      uint8_t abKey[CPD_SECU_HANDLER::FILE_KEY_SIZE])
{
    PD_MD5 md5;
    md5.update(abPassword, 32);
    md5.update(in.pO, in.nOLength);
    uint8_t abP[4] = {uint8_t(in.nP), uint8_t(uint32_t(in.nP) >> 8), uint8_t(uint32_t(in.nP) >> 16),
                      uint8_t(uint32_t(in.nP) >> 24)};
    md5.update(abP, 4);
    md5.update(in.pId, in.nIdLength);
    uint8_t abDigest[16];
    md5.finish(abDigest);
    memcpy(abKey, abDigest, CPD_SECU_HANDLER::FILE_KEY_SIZE);
}

bool pdCheckUserPassword(const PD_SECURITY_INPUT& in, const uint8_t abPassword[32],
                         uint8_t abKey[CPD_SECU_HANDLER::FILE_KEY_SIZE])
{
    pdComputeFileKey(in, abPassword, abKey);
    uint8_t abBlock[32];
    memcpy(abBlock, in.abU, 32);
    PD_RC4 rc4(abKey, CPD_SECU_HANDLER::FILE_KEY_SIZE);
    rc4.process(abBlock, 32);
    return memcmp(abBlock, kPdPasswordPadding, 32) == 0;
}

bool pdCheckOwnerPassword(const PD_SECURITY_INPUT& in, const uint8_t abPassword[32],
                          uint8_t abKey[CPD_SECU_HANDLER::FILE_KEY_SIZE])
{
    uint8_t abDigest[16];
    PD_MD5::digest(abPassword, 32, abDigest);
    uint8_t abUser[32];
    memcpy(abUser, in.abO, 32);
    PD_RC4 rc4(abDigest, CPD_SECU_HANDLER::FILE_KEY_SIZE);
    rc4.process(abUser, 32);
    return pdCheckUserPassword(in, abUser, abKey);
}

namespace {

// Copies up to 32 bytes of a string; a shorter one is filled with zeros so
// that its check fails instead of reading past it.
void padBlock(const CPD_STRING* pString, uint8_t abBlock[32])
{
    memset(abBlock, 0, 32);
    uint32_t n = pString->length() < 32 ? pString->length() : 32;
    memcpy(abBlock, pString->data(), n);
}

std::unique_ptr<CPD_SECU_HANDLER> trySetup(CPD_OBJ* pEncrypt, CPD_OBJ* pId)
{
    CPD_DICT* pDict = tryAs<CPD_DICT>(pEncrypt);
    if (!pDict)
        return nullptr;
    CPD_OBJ* pFilter = pDict->getKey("Filter");
    if (pFilter) {
        CPD_NAME* pName = tryAs<CPD_NAME>(pFilter);
        if (!pName || !pName->equals("Standard", 8))
            return nullptr;
    }
    CPD_INT* pV = tryAs<CPD_INT>(pDict->getKey("V"));
    if (!pV || pV->value() != 1)
        return nullptr;
    CPD_INT* pP = tryAs<CPD_INT>(pDict->getKey("P"));
    int32_t nP = pP ? pP->value() : 0;

    CPD_STRING* pIdString = nullptr;
    if (CPD_ARRAY* pIdArray = tryAs<CPD_ARRAY>(pId))
        pIdString = tryAs<CPD_STRING>(pIdArray->at(0));
    CPD_STRING* pO = tryAs<CPD_STRING>(pDict->getKey("O"));
    CPD_STRING* pU = tryAs<CPD_STRING>(pDict->getKey("U"));
    if (!pO || !pU || !pIdString)
        return nullptr;

    PD_SECURITY_INPUT in;
    in.pO = pO->data();
    in.nOLength = pO->length();
    padBlock(pO, in.abO);
    padBlock(pU, in.abU);
    in.nP = nP;
    in.pId = pIdString->data();
    in.nIdLength = pIdString->length();

    uint8_t abKey[CPD_SECU_HANDLER::FILE_KEY_SIZE];
    const uint32_t nNeeded = 4 | 16 | 2048;
    if ((uint32_t(nP) & nNeeded) == nNeeded && pdCheckUserPassword(in, kPdPasswordPadding, abKey))
        return std::unique_ptr<CPD_SECU_HANDLER>(new CPD_SECU_HANDLER(abKey));
    if (pdCheckOwnerPassword(in, kPdPasswordPadding, abKey))
        return std::unique_ptr<CPD_SECU_HANDLER>(new CPD_SECU_HANDLER(abKey));
    return nullptr;
}

} // namespace

std::unique_ptr<CPD_SECU_HANDLER> CPD_SECU_HANDLER::setupSecurity(CPD_OBJ* pEncrypt, CPD_OBJ* pId)
{
    try {
        return trySetup(pEncrypt, pId);
    } catch (int) {
        return nullptr; // a reference that cannot be resolved
    } catch (_PD_ERROR_TAG) {
        return nullptr;
    }
}
