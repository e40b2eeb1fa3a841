#pragma once

#include <cstdint>
#include <memory>

class CPD_DICT;
class CPD_OBJ;

// The RC4 key of one indirect object: decrypts the object's strings (called
// by the parser); the stream code reads the key for the decryption filter of
// the object's stream data.
class CPD_OBJECT_KEY {
public:
    enum { KEY_SIZE = 10 };
    explicit CPD_OBJECT_KEY(const uint8_t abKey[KEY_SIZE]);
    CPD_OBJECT_KEY(const CPD_OBJECT_KEY&) = delete;
    CPD_OBJECT_KEY& operator=(const CPD_OBJECT_KEY&) = delete;

    // Decrypts nLength bytes in place, from a fresh key schedule each time.
    virtual void decrypt(uint8_t* pData, uint32_t nLength);
    virtual ~CPD_OBJECT_KEY() {}

    uint8_t m_abKey[KEY_SIZE];
};

// The standard security handler with 40-bit RC4 keys, opened with the empty
// user or owner password.
class CPD_SECU_HANDLER {
public:
    enum { FILE_KEY_SIZE = 5 };
    explicit CPD_SECU_HANDLER(const uint8_t abFileKey[FILE_KEY_SIZE]);
    CPD_SECU_HANDLER(const CPD_SECU_HANDLER&) = delete;
    CPD_SECU_HANDLER& operator=(const CPD_SECU_HANDLER&) = delete;

    // A new key for object (nNumber, nGeneration).
    virtual std::unique_ptr<CPD_OBJECT_KEY> objectKey(uint32_t nNumber, uint32_t nGeneration);
    virtual ~CPD_SECU_HANDLER() {}

    // The handler for an Encrypt dictionary and the newest trailer's ID value
    // (either may be a reference; pId may be null), or null when the document
    // cannot be opened this way: a filter other than Standard, V other than 1,
    // O, U or ID missing, or neither empty password right. Never throws for
    // malformed input; a memory failure throws 64.
    static std::unique_ptr<CPD_SECU_HANDLER> setupSecurity(CPD_OBJ* pEncrypt, CPD_OBJ* pId);

    uint8_t m_abFileKey[FILE_KEY_SIZE];
};

// The building blocks of the password checks, exposed for the tests. Every
// block is 32 bytes; O and U are given padded (or cut) to 32 bytes, with the
// whole O string passed separately for the key computation.
struct PD_SECURITY_INPUT {
    const uint8_t* pO;   // the whole O string
    uint32_t nOLength;
    uint8_t abO[32];     // O padded with zeros or cut to 32 bytes
    uint8_t abU[32];     // U likewise
    int32_t nP;
    const uint8_t* pId;  // first element of the trailer's ID
    uint32_t nIdLength;
};
void pdComputeFileKey(const PD_SECURITY_INPUT& in, const uint8_t abPassword[32],
                      uint8_t abKey[CPD_SECU_HANDLER::FILE_KEY_SIZE]);
bool pdCheckUserPassword(const PD_SECURITY_INPUT& in, const uint8_t abPassword[32],
                         uint8_t abKey[CPD_SECU_HANDLER::FILE_KEY_SIZE]);
bool pdCheckOwnerPassword(const PD_SECURITY_INPUT& in, const uint8_t abPassword[32],
                          uint8_t abKey[CPD_SECU_HANDLER::FILE_KEY_SIZE]);
// The password padding string of the standard handler.
extern const uint8_t kPdPasswordPadding[32];
