// The tool's settings in the current user's registry: the remembered firmware file
// the four addresses the tool reaches out to and the maker's certificate. Each of those has a default built
// into the program (CMake cache variables, see cmake/BuiltInAddresses.cmake) that a
// string value of the same name under settingsKey overrides for the user; an empty,
// missing or unreadable value keeps the default. UI thread only.
#pragma once

#include <string>

namespace AppSettings {

// "\SOFTWARE\VEXA Vezuzuzavir\" + "\Initialisation\DEVARavediv": the two texts are
// joined as they stand, so the key holds a doubled backslash.
extern const std::string settingsKey;

// Value names under settingsKey.
extern const std::string lastPathFileValue;   // "lastPathFile"
extern const std::string helpAddressValue;    // "helpAddress"
extern const std::string supportMailValue;    // "supportMailAddress"
extern const std::string webAddressValue;     // "webAddress"
extern const std::string downloadHostValue;   // "downloadHost"
extern const std::string makerCertificateValue; // "makerCertificate"

// The address of the help video (opened by Help...).
std::string helpAddress();
// The support mail address, without "mailto:".
std::string supportMailAddress();
// The maker's web address.
std::string webAddress();
// The download server's host name (optionally with ":port"); both update checks
// put "http://" in front and their fixed paths behind.
std::string downloadHost();

// The path of a PEM file with the maker's certificate, under which a setup program
// must be signed to be opened; empty when none is configured (every one is refused).
std::string makerCertificatePath();

} // namespace AppSettings
