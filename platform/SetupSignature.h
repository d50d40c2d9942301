// Tells whether a downloaded setup program is authentic: an Authenticode signature
// whose signer chains to the maker's certificate, over the file as it is.
#pragma once

#include <string>

struct SignatureVerdict {
    bool accepted = false;
    // When not accepted: which check failed, in words for the user.
    std::string reason;
};

// makerCertificatePath: a PEM file holding the maker's certificate; empty or unreadable
// refuses every file.
SignatureVerdict verifySetupProgram(const std::string& filePath, const std::string& makerCertificatePath);
