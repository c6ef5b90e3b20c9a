#pragma once
// Where the control interface listens: -control ADDRESS:PORT (or off), and -controltls
// CERT KEY for HTTPS, which any address other than loopback needs.

#include <cstdint>
#include <string>

#include "Control/ControlHttpServer.h"

namespace dsl
{
struct ControlOptions
{
    bool m_Enabled = true;
    std::string m_Address = "127.0.0.1";
    uint16_t m_Port = 0;
    std::string m_CertificateFile;  // both set: HTTPS
    std::string m_KeyFile;
    HttpLimits m_Limits;
};

// Parses -control's value: "off", or ADDRESS:PORT (IPv4, port 0 to 65535).
bool ParseControlOption(const std::string& text, ControlOptions& options);
bool IsLoopbackAddress(const std::string& address);
}  // namespace dsl
