/*
 * Issues and checks the secret that guards the control interface, and finds, writes and reads the
 * control.json that hands it to clients. MakeControlToken draws random bytes and encodes them with
 * Base64Url, and IsAuthorized compares a request's header against that token. PublicKeyPin derives
 * the TLS pin stored beside the token. ControlFilePath and ControlFileCandidates name where the
 * file lives for the launcher and for a client. WriteControlFile and ReadControlFile carry a
 * ControlEndpoint to and from the file as JSON.
 */
#include "Control/ControlAccess.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "Debug/Logger.h"
#include "IO/FileReplacement.h"
#include "LauncherPaths.h"
#include "Win32Toolbox/InstanceLock.h"

namespace dsl
{
namespace
{
// The base64url alphabet, in which '-' and '_' take the places of '+' and '/'.
constexpr const char* CONTROL_Base64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t CONTROL_TokenBytes = 32;

// Each group of 3 bytes becomes 4 characters and no '=' padding is added. A last group of 2 bytes
// gives 3 characters and one of 1 byte gives 2. For 32 bytes, ten full groups give 40 characters
// and the last 2 bytes give 3, which makes 43.
std::string Base64Url(const unsigned char* bytes, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; i += 3)
    {
        // Missing bytes of a short last group count as zero. They only fill bits that the
        // shortened character count then drops.
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (i + 2 < size ? uint32_t{bytes[i + 2]} : 0);
        const size_t characters = i + 2 < size ? 4 : i + 1 < size ? 3 : 2;
        for (size_t c = 0; c < characters; ++c)
            text += CONTROL_Base64Url[(group >> (18 - 6 * c)) & 0x3F];
    }
    return text;
}
}  // namespace

std::string MakeControlToken()
{
    unsigned char bytes[CONTROL_TokenBytes];
    // RAND_bytes returns 1 only on success. An empty token makes IsAuthorized refuse every
    // request.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        return {};
    return Base64Url(bytes, sizeof(bytes));
}

bool IsAuthorized(const std::string& authorizationHeader, const std::string& token)
{
    constexpr std::string_view scheme = "Bearer ";
    // The length is checked first, so the constant-time compare below never reads past either
    // string. The scheme must be exactly "Bearer " with that case and a single space.
    if (token.empty() || authorizationHeader.size() != scheme.size() + token.size() ||
        authorizationHeader.compare(0, scheme.size(), scheme) != 0)
        return false;
    // Lengths are public (every token has 43 characters); the bytes are compared in
    // constant time, so timing tells nothing of how much of a guess was right.
    return CRYPTO_memcmp(authorizationHeader.data() + scheme.size(), token.data(), token.size()) == 0;
}

// Reads the first PEM certificate, re-encodes its public key as DER and hashes that with SHA-256.
// Each OpenSSL object is freed on every path, and the free functions accept null.
std::string PublicKeyPin(const std::string& certificatePem)
{
    BIO* input = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    X509* certificate = input != nullptr ? PEM_read_bio_X509(input, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(input);
    EVP_PKEY* key = certificate != nullptr ? X509_get_pubkey(certificate) : nullptr;
    std::string pin;
    unsigned char* encoded = nullptr;
    const int length = key != nullptr ? i2d_PUBKEY(key, &encoded) : -1;
    if (length > 0)
    {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(encoded, static_cast<size_t>(length), digest);
        unsigned char base64[64] = {};
        // 32 digest bytes encode to 44 characters, ending in one '='. The zeroed 64-byte buffer
        // keeps the text terminated.
        EVP_EncodeBlock(base64, digest, sizeof(digest));
        pin = std::string("sha256//") + reinterpret_cast<const char*>(base64);
    }
    OPENSSL_free(encoded);
    EVP_PKEY_free(key);
    X509_free(certificate);
    return pin;
}

std::string ControlFilePath(const std::string& baseFolder)
{
    // The file name is the instance lock's name with ".control.json" appended.
    // cv::InstanceLock::LockFilePath chooses the folder.
    return cv::InstanceLock::LockFilePath(InstanceLockName(baseFolder) + ".control.json");
}

// Folders are tried in this order: an absolute XDG_RUNTIME_DIR, /run/user/UID, each entry of
// /run/dedicated-server-launcher, and the /tmp fallback. Only those that IsPrivateFolder accepts
// are kept.
std::vector<std::string> ControlFileCandidates(const std::string& baseFolder)
{
    const std::string name = cv::InstanceLock::LockFileName(InstanceLockName(baseFolder) + ".control.json");
    std::vector<std::string> folders;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        folders.push_back(runtime);
    folders.push_back("/run/user/" + std::to_string(::getuid()));
    std::error_code error;
    // With an error_code, a folder that cannot be listed gives an empty loop and adds nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/run/dedicated-server-launcher", error))
        folders.push_back(entry.path().string());
    folders.push_back("/tmp/DedicatedServerLauncher-" + std::to_string(::getuid()));
    std::vector<std::string> candidates;
    for (const std::string& folder : folders)
    {
        if (cv::InstanceLock::IsPrivateFolder(folder))
            candidates.push_back(folder + "/" + name);
    }
    return candidates;
}

bool WriteControlFile(const std::string& path, const ControlEndpoint& endpoint)
{
    const nlohmann::json document = {
        {"address", endpoint.m_Address},
        {"tls", endpoint.m_Tls},
        {"pin", endpoint.m_PublicKeyPin},
        {"token", endpoint.m_Token},
        {"pid", endpoint.m_ProcessId},
    };
    const std::string text = document.dump(2) + "\n";
    cv::FileReplacement file;
    // The mode is set before Begin so the file has it from the start. The && chain stops at the
    // first failed step, so nothing is committed after a failed Begin or Write.
    file.SetPermissions(0600);
    return file.Begin(path) && file.Write(text.data(), text.size()) && file.Commit();
}

bool ReadControlFile(const std::string& path, ControlEndpoint& endpoint)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Only the first 4096 bytes are read.
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    // Parsing without exceptions returns a discarded value on bad JSON, which is_object rejects.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("address") || !document.contains("token"))
        return false;
    // Fields are filled before the final test, so a false result can still leave the endpoint
    // partly overwritten.
    endpoint.m_Address = document.value("address", "");
    endpoint.m_Tls = document.value("tls", false);
    endpoint.m_PublicKeyPin = document.value("pin", "");
    endpoint.m_Token = document.value("token", "");
    endpoint.m_ProcessId = document.value("pid", 0L);
    // Both members must exist and also be non-empty strings.
    return !endpoint.m_Address.empty() && !endpoint.m_Token.empty();
}
}  // namespace dsl
