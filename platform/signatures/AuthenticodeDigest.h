// The Authenticode image digest of a PE file: the hash of every byte of the file except
// the checksum field, the security entry of the data directory and the certificate
// table, in file order. A signature holds this digest; recomputing it tells whether the
// file was changed after it was signed.
#pragma once

#include "platform/signatures/PeImage.h"

#include <optional>
#include <string>

// digestNid: the OpenSSL id of the hash named in the signature. nullopt when the hash
// is unknown or the file cannot be read to its end. The layout's certificate table must
// have passed readAuthenticodeEntry.
std::optional<std::string> authenticodeImageDigest(const RegularFileReader& file, const PeLayout& layout,
                                                   int digestNid);
