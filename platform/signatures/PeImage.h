// Where a Windows program file (PE) keeps what its Authenticode signature leaves out:
// the checksum field, the security entry of the data directory and the certificate
// table. Read with every offset checked against the file, so a damaged or hostile file
// gives no layout instead of a read outside it.
#pragma once

#include "platform/signatures/RegularFileReader.h"

#include <cstdint>
#include <optional>
#include <string>

struct PeLayout {
    uint64_t fileSize = 0;
    uint64_t checksumOffset = 0;      // 4 bytes
    uint64_t securityEntryOffset = 0; // 8 bytes: table offset, table size
    // Both 0 when the file carries no certificate table.
    uint64_t certificateTableOffset = 0;
    uint64_t certificateTableSize = 0;

    bool hasCertificateTable() const { return certificateTableSize != 0; }
};

// nullopt when the file does not hold a PE32 or PE32+ program whose headers lie
// inside it. The certificate table's place is taken as the file states it; the reader
// below checks it.
std::optional<PeLayout> readPeLayout(const RegularFileReader& file);

// The PKCS#7 SignedData of the certificate table's one Authenticode entry
// (revision 2.0, type PKCS_SIGNED_DATA), with the entry's padding; nullopt when the
// table does not follow the headers, is not aligned to 8 bytes, does not end the file,
// or holds anything but that one entry. The caller decodes the bytes and checks that
// only zeros, fewer than 8, follow the decoded signature.
std::optional<std::string> readAuthenticodeEntry(const RegularFileReader& file, const PeLayout& layout);
