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
// refuses every file. Checks, in this order, that the file is a signed Windows program,
// that the image digest and the signer info use hashes of SHA-256 strength or more, that
// the image digest matches the signed one, that the signature over it is valid, that the
// signer's certificate is for code signing, and that it chains to the maker's
// certificate, valid now, through certificates signed with such hashes (the maker's own
// signature aside); the first check that fails gives the reason. Raises nothing of its own; any thread.
SignatureVerdict verifySetupProgram(const std::string& filePath, const std::string& makerCertificatePath);
