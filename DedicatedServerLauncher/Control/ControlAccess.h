#pragma once
// Who may use the control interface: whoever can read control.json. Each start writes a
// fresh random token and the interface's address into that file, in the launcher's
// private runtime folder (the one of its lock, mode 0700), the file itself 0600; the file
// goes when the launcher ends in order. Every request carries the token.

#include <string>
#include <vector>

namespace dsl
{
struct ControlEndpoint
{
    std::string m_Address;  // "127.0.0.1:41234"
    bool m_Tls = false;
    // With TLS: the certificate's public key as curl pins it ("sha256//<base64>"), so a
    // client needs no certificate authority to know it talks to this launcher.
    std::string m_PublicKeyPin;
    std::string m_Token;
    long m_ProcessId = 0;
};

// 32 random bytes from the system's generator, base64url without padding (43 characters);
// empty when no random bytes could be had.
std::string MakeControlToken();
// Whether a request's Authorization header carries the token: "Bearer <token>". The
// comparison takes the same time wherever the first difference lies.
bool IsAuthorized(const std::string& authorizationHeader, const std::string& token);

// The pin of a PEM certificate's public key; empty when it cannot be read.
std::string PublicKeyPin(const std::string& certificatePem);

// control.json of the installation with this (resolved) base folder; empty when the
// private runtime folder cannot be had.
std::string ControlFilePath(const std::string& baseFolder);
// Writes the file whole (mode 0600, replaced, never rewritten in place).
// Where a launcher of that installation may have put it, for a client: this user's
// private runtime folders (XDG_RUNTIME_DIR, /run/user/UID, a service's
// /run/dedicated-server-launcher/*/, the /tmp fallback), each with the file's name.
std::vector<std::string> ControlFileCandidates(const std::string& baseFolder);
bool WriteControlFile(const std::string& path, const ControlEndpoint& endpoint);
bool ReadControlFile(const std::string& path, ControlEndpoint& endpoint);
}  // namespace dsl
