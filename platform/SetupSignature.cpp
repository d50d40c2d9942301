#include "platform/SetupSignature.h"

SignatureVerdict verifySetupProgram(const std::string&, const std::string&) {
    return {false, "The signature of the setup program cannot be verified"};
}
