#pragma once
// The standard security handler, revisions 2 to 6: RC4 keys of 40 to 128
// bits, crypt filters with RC4 and AES-128, and AES-256. Only the passwords
// the caller allows are tried: the empty user password when the permissions
// allow text extraction (or the caller ignores them), the empty owner
// password, and a password the caller gives as user and owner password.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPD_DICT;
class CPD_OBJ;
class CPD_SECU_HANDLER;

// How the data of a crypt filter is encrypted.
enum PdCryptMethod : uint32_t {
    PD_CRYPT_NONE = 0, // Identity: the data is as it stands
    PD_CRYPT_RC4 = 1,
    PD_CRYPT_AES = 2   // CBC, the first 16 bytes the IV, PKCS#5 padding
};

// The key of one object's data under one crypt filter.
struct PD_CRYPT_KEY {
    PdCryptMethod nMethod;
    uint32_t nLength; // key bytes: 5 to 16, or 32 for AES-256
    uint8_t abKey[32];
};

// An AES-encrypted block string: abData (nLength bytes) decrypted in place
// under the key; returns the length of the plain text, which the IV and the
// padding no longer take. Whole blocks only; a wrong padding leaves the last
// block whole.
uint32_t pdDecryptAesData(const PD_CRYPT_KEY& key, uint8_t* pData, uint32_t nLength);

// The keys of one indirect object, for the time it is parsed: its strings are
// decrypted here (by the parser), its stream data by the filter that the
// stream code builds from streamKey. The handler outlives it.
class CPD_OBJECT_KEY {
public:
    CPD_OBJECT_KEY(const CPD_SECU_HANDLER& handler, uint32_t nNumber, uint32_t nGeneration);
    CPD_OBJECT_KEY(const CPD_OBJECT_KEY&) = delete;
    CPD_OBJECT_KEY& operator=(const CPD_OBJECT_KEY&) = delete;
    virtual ~CPD_OBJECT_KEY() {}

    // Decrypts a string of the object in place and returns its new length:
    // the same for RC4, shorter for AES.
    virtual uint32_t decrypt(uint8_t* pData, uint32_t nLength);

    // The key of a stream's data: under the crypt filter named pName
    // (nNameLength bytes; null for the document's stream filter). False when
    // that data is not encrypted (the Identity filter, or a metadata stream
    // of a document that leaves metadata in clear text: bMetadata).
    bool streamKey(const uint8_t* pName, uint32_t nNameLength, bool bMetadata, PD_CRYPT_KEY* pOut) const;

    // The key of the object's strings (nMethod PD_CRYPT_NONE: left as they are).
    const PD_CRYPT_KEY& stringKey() const { return m_stringKey; }

private:
    const CPD_SECU_HANDLER& m_handler;
    uint32_t m_nNumber;
    uint32_t m_nGeneration;
    PD_CRYPT_KEY m_stringKey;
};

// What the caller allows to be tried when a document is encrypted.
struct PD_SECURITY_OPTIONS {
    const char* szPassword = nullptr; // tried as user and as owner password; null for none
    bool bIgnorePermissions = false;  // the user password opens whatever the permissions say
};

// Why an encrypted document does not open.
enum PdSecurityFailure : uint32_t {
    PD_SECURITY_OPENED = 0,
    PD_SECURITY_PASSWORD_NEEDED = 1, // no password tried is right
    PD_SECURITY_NO_EXTRACTION = 2,   // the user password is right, the permissions forbid extraction
    PD_SECURITY_UNSUPPORTED = 3,     // another handler, or a version or revision not known
    PD_SECURITY_DAMAGED = 4          // the Encrypt dictionary or the ID lacks what the revision needs
};

class CPD_SECU_HANDLER {
public:
    // The handler for an Encrypt dictionary and the newest trailer's ID value
    // (either may be a reference; pId may be null), or null when the document
    // cannot be opened with the passwords allowed: then *pnFailure says why
    // and *pstrFailure (when given) says it in words ("encrypted: a password
    // is needed", ...). Never throws for malformed input; a memory failure
    // throws 64.
    static std::unique_ptr<CPD_SECU_HANDLER> setupSecurity(CPD_OBJ* pEncrypt, CPD_OBJ* pId,
                                                           const PD_SECURITY_OPTIONS& options,
                                                           PdSecurityFailure* pnFailure,
                                                           std::string* pstrFailure = nullptr);

    // The handler of a file key already known: revision nR, nLength key
    // bytes, the methods of strings and streams.
    static std::unique_ptr<CPD_SECU_HANDLER> withFileKey(int32_t nR, const uint8_t* pKey, uint32_t nLength,
                                                         PdCryptMethod nStrings = PD_CRYPT_RC4,
                                                         PdCryptMethod nStreams = PD_CRYPT_RC4);

    CPD_SECU_HANDLER(const CPD_SECU_HANDLER&) = delete;
    CPD_SECU_HANDLER& operator=(const CPD_SECU_HANDLER&) = delete;
    virtual ~CPD_SECU_HANDLER() {}

    // A new key for object (nNumber, nGeneration).
    virtual std::unique_ptr<CPD_OBJECT_KEY> objectKey(uint32_t nNumber, uint32_t nGeneration) const;

    // The key of object (nNumber, nGeneration) for data of method nMethod:
    // the file key through the object's numbers (revisions 2 to 4; "sAlT"
    // added for AES), or the file key itself (revisions 5 and 6).
    void keyFor(PdCryptMethod nMethod, uint32_t nNumber, uint32_t nGeneration, PD_CRYPT_KEY* pOut) const;
    // The method of the crypt filter of that name; Identity and names that
    // are not defined give PD_CRYPT_NONE.
    PdCryptMethod methodOf(const uint8_t* pName, uint32_t nLength) const;

    PdCryptMethod stringMethod() const { return m_nStrings; }
    PdCryptMethod streamMethod() const { return m_nStreams; }
    bool encryptsMetadata() const { return m_bEncryptMetadata; }
    int32_t revision() const { return m_nR; }
    uint32_t keyLength() const { return m_nKeyLength; }
    const uint8_t* fileKey() const { return m_abFileKey; }

    struct PD_CRYPT_FILTER {
        std::string strName;
        PdCryptMethod nMethod;
    };

protected:
    CPD_SECU_HANDLER() {}

    int32_t m_nR = 2;
    uint32_t m_nKeyLength = 5;
    uint8_t m_abFileKey[32] = {0};
    bool m_bEncryptMetadata = true;
    PdCryptMethod m_nStrings = PD_CRYPT_RC4;
    PdCryptMethod m_nStreams = PD_CRYPT_RC4;
    std::vector<PD_CRYPT_FILTER> m_filters; // the CF entries (version 4 and 5)

private:
    friend struct PD_SECURITY_SETUP;
};
