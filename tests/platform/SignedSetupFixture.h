// Makes what a signature check needs, in a test's own folder: certificate authorities,
// signers under them, a tiny Windows program (PE32 or PE32+) and that program signed
// with Authenticode. Runs the openssl and osslsigncode commands, with a configuration
// file of its own, and raises std::runtime_error with the command's output when one
// fails. A signed program's signer info can be made again with libcrypto, for the
// signatures that the commands do not make.
#pragma once

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// The little-endian fields of a program file, width bytes at offset at.
inline uint64_t getLittleEndian(const std::string& bytes, uint64_t at, int width) {
    uint64_t value = 0;
    for (int i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

inline void putLittleEndian(std::string& bytes, uint64_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

class SignedSetupFixture {
public:
    struct Certificate {
        std::string certificatePath;
        std::string keyPath;
        // The certificate followed by the authorities between it and the root: what a
        // signature carries.
        std::string chainPath;
    };

    enum class SignerUse { CodeSigning, ServerOnly, NoExtendedKeyUsage };

    // Where the PE32 program that writeProgram makes keeps its fields.
    static constexpr uint64_t peHeaderOffset = 0x40;
    static constexpr uint64_t checksumOffset = peHeaderOffset + 24 + 64;
    static constexpr uint64_t securityEntryOffset = peHeaderOffset + 24 + 128;
    static constexpr uint64_t sectionTableEnd = peHeaderOffset + 24 + 0xE0 + 40;
    static constexpr uint64_t codeOffset = 0x200;

    explicit SignedSetupFixture(std::filesystem::path folder) : folder(std::move(folder)) {
        std::ofstream(configPath()) << "[req]\n"
                                       "distinguished_name = name\n"
                                       "[name]\n"
                                       "[authority]\n"
                                       "basicConstraints = critical, CA:TRUE\n"
                                       "keyUsage = critical, keyCertSign, cRLSign\n"
                                       "subjectKeyIdentifier = hash\n"
                                       "[codeSigning]\n"
                                       "basicConstraints = CA:FALSE\n"
                                       "keyUsage = critical, digitalSignature\n"
                                       "extendedKeyUsage = codeSigning\n"
                                       "[serverOnly]\n"
                                       "basicConstraints = CA:FALSE\n"
                                       "keyUsage = critical, digitalSignature\n"
                                       "extendedKeyUsage = serverAuth\n"
                                       "[noExtendedKeyUsage]\n"
                                       "basicConstraints = CA:FALSE\n"
                                       "keyUsage = critical, digitalSignature\n";
    }

    // A self-signed root authority; hash signs its certificate.
    Certificate makeAuthority(const std::string& name, const std::string& hash = "sha256") {
        Certificate made = paths(name);
        run({"openssl",
             "req",
             "-config",
             configPath(),
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:P-256",
             "-nodes",
             "-keyout",
             made.keyPath,
             "-out",
             made.certificatePath,
             "-subj",
             "/CN=" + name,
             "-days",
             "30",
             "-" + hash,
             "-extensions",
             "authority"});
        std::filesystem::copy_file(made.certificatePath, made.chainPath);
        return made;
    }

    // An intermediate authority under issuer, which signs it with hash.
    Certificate makeAuthority(const std::string& name, const Certificate& issuer,
                              const std::string& hash = "sha256") {
        return issue(name, issuer, 30, "authority", hash);
    }

    // validDays -1 makes a certificate that has already expired; issuer signs it with hash.
    Certificate makeSigner(const std::string& name, const Certificate& issuer,
                           SignerUse use = SignerUse::CodeSigning, int validDays = 30,
                           const std::string& hash = "sha256") {
        return issue(name, issuer, validDays,
                     use == SignerUse::CodeSigning  ? "codeSigning"
                     : use == SignerUse::ServerOnly ? "serverOnly"
                                                    : "noExtendedKeyUsage",
                     hash);
    }

    // A program that does nothing, with headers, one section and no signature.
    std::string writeProgram(const std::string& name, bool pe32Plus = false) const {
        std::string bytes(0x400, '\0');
        const auto put = [&bytes](uint64_t at, uint64_t value, int width) {
            putLittleEndian(bytes, at, value, width);
        };
        bytes.replace(0, 2, "MZ");
        put(0x3C, peHeaderOffset, 4);
        bytes.replace(peHeaderOffset, 4, std::string("PE\0\0", 4));
        const uint64_t coff = peHeaderOffset + 4;
        const uint64_t optionalSize = pe32Plus ? 0xF0 : 0xE0;
        put(coff, pe32Plus ? 0x8664 : 0x14C, 2); // machine
        put(coff + 2, 1, 2);                     // sections
        put(coff + 16, optionalSize, 2);
        put(coff + 18, pe32Plus ? 0x22 : 0x102, 2); // characteristics: executable
        const uint64_t optional = coff + 20;
        put(optional, pe32Plus ? 0x20B : 0x10B, 2);
        put(optional + 16, 0x1000, 4); // entry point
        put(pe32Plus ? optional + 24 : optional + 28, pe32Plus ? 0x140000000 : 0x400000, pe32Plus ? 8 : 4);
        put(optional + 32, 0x1000, 4);                // section alignment
        put(optional + 36, 0x200, 4);                 // file alignment
        put(optional + 40, 6, 2);                     // operating system version
        put(optional + 48, 6, 2);                     // subsystem version
        put(optional + 56, 0x2000, 4);                // image size
        put(optional + 60, codeOffset, 4);            // headers size
        put(optional + 68, 2, 2);                     // subsystem: windows
        put(optional + (pe32Plus ? 108 : 92), 16, 4); // data directory entries
        const uint64_t section = optional + optionalSize;
        bytes.replace(section, 5, ".text");
        put(section + 8, 0x200, 4);       // virtual size
        put(section + 12, 0x1000, 4);     // virtual address
        put(section + 16, 0x200, 4);      // raw size
        put(section + 20, codeOffset, 4); // raw data
        put(section + 36, 0x60000020, 4); // code, execute, read
        bytes[codeOffset] = '\xC3';
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The program at unsignedPath signed by signer (with its chain), written to name.
    std::string sign(const std::string& unsignedPath, const Certificate& signer, const std::string& name,
                     const std::string& hash = "sha256") {
        const std::string path = (folder / name).string();
        run({"osslsigncode", "sign", "-certs", signer.chainPath, "-key", signer.keyPath, "-h", hash, "-in",
             unsignedPath, "-out", path});
        return path;
    }

    // The signed PE32 program at signedPath, written to name with its signer info signed
    // again by signer (its certificate added to those carried) with signerHash: its digest
    // algorithm, the message digest over the signed content and the signature over the
    // attributes. The image digest stays as it was signed. Then signatureAlgorithm, when
    // not NID_undef, replaces the signature algorithm that the signer info names, leaving
    // its bytes as they are.
    std::string resignSignerInfo(const std::string& signedPath, const Certificate& signer,
                                 const std::string& name, const EVP_MD* signerHash,
                                 int signatureAlgorithm = NID_undef) const {
        std::string bytes = readFile(signedPath);
        const uint64_t table = getLittleEndian(bytes, securityEntryOffset, 4);
        const auto* der = reinterpret_cast<const unsigned char*>(bytes.data() + table + 8);
        const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> message(
            d2i_PKCS7(nullptr, &der, static_cast<long>(bytes.size() - table - 8)), PKCS7_free);
        const std::unique_ptr<X509, decltype(&X509_free)> certificate(
            readPem(signer.certificatePath, PEM_read_X509), X509_free);
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            readPem(signer.keyPath, PEM_read_PrivateKey), EVP_PKEY_free);
        if (message == nullptr || certificate == nullptr || key == nullptr) {
            throw std::runtime_error("cannot read the signature of " + signedPath);
        }
        PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message.get()), 0);
        if (X509_find_by_issuer_and_serial(message->d.sign->cert, X509_get_issuer_name(certificate.get()),
                                           X509_get_serialNumber(certificate.get())) == nullptr &&
            PKCS7_add_certificate(message.get(), certificate.get()) != 1) {
            throw std::runtime_error("cannot add the signer's certificate to " + signedPath);
        }

        // Authenticode's message digest covers the content's value, without its header.
        const ASN1_STRING* content = message->d.sign->contents->d.other->value.sequence;
        const unsigned char* value = ASN1_STRING_get0_data(content);
        long length = 0;
        int tag = 0;
        int tagClass = 0;
        ASN1_get_object(&value, &length, &tag, &tagClass, ASN1_STRING_length(content));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (PKCS7_SIGNER_INFO_set(info, certificate.get(), key.get(), signerHash) != 1 ||
            EVP_Digest(value, static_cast<std::size_t>(length), digest, &digestLength, signerHash, nullptr) !=
                1 ||
            PKCS7_add1_attrib_digest(info, digest, static_cast<int>(digestLength)) != 1 ||
            PKCS7_SIGNER_INFO_sign(info) != 1) {
            throw std::runtime_error("cannot sign the signer info of " + signedPath + " again");
        }
        // The SignedData lists the signer's digest algorithm, which a verifier sets up first.
        STACK_OF(X509_ALGOR)* listed = message->d.sign->md_algs;
        X509_ALGOR* listedAlgorithm =
            sk_X509_ALGOR_num(listed) == 1 ? sk_X509_ALGOR_value(listed, 0) : nullptr;
        if (listedAlgorithm == nullptr ||
            X509_ALGOR_set0(listedAlgorithm, OBJ_nid2obj(EVP_MD_get_type(signerHash)), V_ASN1_NULL,
                            nullptr) != 1) {
            throw std::runtime_error("cannot list the digest algorithm of " + signedPath);
        }
        if (signatureAlgorithm != NID_undef) {
            X509_ALGOR* algorithm = nullptr;
            PKCS7_SIGNER_INFO_get0_algs(info, nullptr, nullptr, &algorithm);
            X509_ALGOR_set0(algorithm, OBJ_nid2obj(signatureAlgorithm), V_ASN1_UNDEF, nullptr);
        }

        unsigned char* encoded = nullptr;
        const int encodedLength = i2d_PKCS7(message.get(), &encoded);
        if (encodedLength <= 0) {
            throw std::runtime_error("cannot encode the signature of " + signedPath);
        }
        std::string entry(8, '\0');
        entry.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encodedLength));
        OPENSSL_free(encoded);
        putLittleEndian(entry, 0, entry.size(), 4);
        putLittleEndian(entry, 4, 0x0200, 2); // revision 2.0
        putLittleEndian(entry, 6, 0x0002, 2); // PKCS#7 SignedData
        entry.resize((entry.size() + 7) / 8 * 8, '\0');
        bytes.resize(table);
        bytes += entry;
        putLittleEndian(bytes, securityEntryOffset + 4, entry.size(), 4);
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The maker's root authority, made on first use.
    const Certificate& maker() {
        if (makerAuthority.certificatePath.empty()) {
            makerAuthority = makeAuthority("Maker");
        }
        return makerAuthority;
    }

    // A program signed for code signing under the maker: one that the check accepts.
    std::string signedByMaker(const std::string& name, bool pe32Plus = false) {
        if (makerSigner.certificatePath.empty()) {
            makerSigner = makeSigner("Maker Code Signing", maker());
        }
        return sign(writeProgram(name + ".unsigned", pe32Plus), makerSigner, name);
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    Certificate paths(const std::string& name) const {
        const std::string base = (folder / name).string();
        return {base + ".pem", base + ".key", base + ".chain.pem"};
    }

    template <typename T>
    static T* readPem(const std::string& path, T* (*read)(FILE*, T**, pem_password_cb*, void*)) {
        const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "r"), std::fclose);
        return file == nullptr ? nullptr : read(file.get(), nullptr, nullptr, nullptr);
    }

    Certificate issue(const std::string& name, const Certificate& issuer, int validDays,
                      const std::string& extensions, const std::string& hash) {
        Certificate made = paths(name);
        const std::string request = (folder / (name + ".csr")).string();
        run({"openssl", "req", "-config", configPath(), "-new", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:P-256", "-nodes", "-keyout", made.keyPath, "-out", request, "-subj",
             "/CN=" + name});
        run({"openssl",
             "x509",
             "-req",
             "-in",
             request,
             "-CA",
             issuer.certificatePath,
             "-CAkey",
             issuer.keyPath,
             "-set_serial",
             std::to_string(++serial),
             "-days",
             std::to_string(validDays),
             "-" + hash,
             "-extfile",
             configPath(),
             "-extensions",
             extensions,
             "-out",
             made.certificatePath});
        std::ofstream(made.chainPath) << readFile(made.certificatePath) << readFile(issuer.chainPath);
        return made;
    }

    std::string configPath() const { return (folder / "openssl.cnf").string(); }

    void run(std::initializer_list<std::string> command) const {
        std::vector<std::string> words(command);
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const std::string log = (folder / "command.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::ostringstream message;
            for (const std::string& word : words) {
                message << word << ' ';
            }
            throw std::runtime_error(message.str() + "failed:\n" +
                                     (spawned == 0 ? readFile(log) : "cannot start"));
        }
    }

    std::filesystem::path folder;
    Certificate makerAuthority;
    Certificate makerSigner;
    int serial = 0;
};
