#pragma once
// The password checks of the standard security handler, revisions 2 to 6:
// which file key a password gives, and whether the user or the owner
// password is right. Pure functions of the Encrypt dictionary's values and
// the trailer's ID; the handler (pd_security.h) decides what to try.

#include <cstddef>
#include <cstdint>

// The values the checks read. The byte strings are borrowed; a string of the
// wrong length makes the checks fail rather than read past it.
struct PD_PASSWORD_INPUT {
    int32_t nR;              // revision 2 to 6
    uint32_t nKeyLength;     // file key bytes: 5 to 16 for revisions 2 to 4, 32 for 5 and 6
    int32_t nP;
    bool bEncryptMetadata;   // revision 4: false adds the four 0xFF bytes to the key
    const uint8_t* pO;
    uint32_t nOLength;
    const uint8_t* pU;
    uint32_t nULength;
    const uint8_t* pOE;      // revisions 5 and 6
    uint32_t nOELength;
    const uint8_t* pUE;
    uint32_t nUELength;
    const uint8_t* pId;      // the first element of the trailer's ID (revisions 2 to 4)
    uint32_t nIdLength;
};

enum { PD_MAX_FILE_KEY = 32, PD_MAX_PASSWORD = 127 };

// The password padding string of revisions 2 to 4.
extern const uint8_t kPdPasswordPadding[32];

// Whether pPassword (nLength bytes: cut to 32 for revisions 2 to 4, to 127
// for 5 and 6) is the user password; then abKey holds the file key
// (in.nKeyLength bytes).
bool pdCheckUserPassword(const PD_PASSWORD_INPUT& in, const uint8_t* pPassword, size_t nLength,
                         uint8_t abKey[PD_MAX_FILE_KEY]);
// The same for the owner password.
bool pdCheckOwnerPassword(const PD_PASSWORD_INPUT& in, const uint8_t* pPassword, size_t nLength,
                          uint8_t abKey[PD_MAX_FILE_KEY]);

// Revisions 2 to 4: the file key of a password padded to 32 bytes.
void pdComputeFileKey(const PD_PASSWORD_INPUT& in, const uint8_t abPadded[32], uint8_t abKey[PD_MAX_FILE_KEY]);

// Revisions 5 and 6: the 32-byte hash of a password with an 8-byte salt and,
// for the owner's values, the 48 bytes of U (pUserBytes, else null).
void pdPasswordHash(int32_t nR, const uint8_t* pPassword, size_t nLength, const uint8_t abSalt[8],
                    const uint8_t* pUserBytes, uint8_t abHash[32]);

// Revisions 5 and 6: whether the 16 bytes of Perms, decrypted with the file
// key, carry the permissions nP (and say whether metadata is encrypted).
bool pdCheckPerms(const uint8_t abFileKey[32], const uint8_t* pPerms, uint32_t nLength, int32_t nP,
                  bool* pbEncryptMetadata);
