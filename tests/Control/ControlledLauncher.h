/*
 * Gives each control test a headless DedicatedServerLauncher child on a scratch base folder, with
 * a runtime folder only the test's user can enter. SetUp writes installation settings on freshly
 * found ports. Start runs the child with its output in launcher.out, then waits for the control
 * file to be read into m_Endpoint. Port, Bearer and Request read m_Endpoint, so they mean
 * something only after a Start that returned true. TearDown stops the launcher, then kills
 * anything still running the server executable.
 */
#pragma once
// A headless launcher on a scratch installation with the stand-ins, started by the test
// and stopped after it, for the control interface's tests and dslctl's.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Control/ControlAccess.h"
#include "LauncherPaths.h"
#include "Support/ChildProcess.h"
#include "Support/Launcher/ServerInstallation.h"
#include "Support/LoopbackConnection.h"
#include "Support/TestSupport.h"

namespace test
{
using namespace std::chrono_literals;

// A headless launcher on a scratch installation, its runtime folder private to the test.
class ControlledLauncher : public ::testing::Test
{
protected:
    // Mode 0700 leaves the runtime folder, where the control file and its token are written, to
    // the test's user alone. Paths are derived before the settings are written because
    // WriteInstallationSettings needs the saved folder.
    void SetUp() override
    {
        ::chmod(m_Runtime.Path().c_str(), 0700);
        m_Paths = dsl::DerivePaths(m_Base.Path(), "TarvosDriftlandsDedicatedServer", 2432900);
        test::InstallationSettings settings;
        settings.m_Ports = test::FindFreeServerPorts();
        test::WriteInstallationSettings(m_Paths.m_SavedFolder, settings);
    }
    void TearDown() override
    {
        // SIGTERM first, with up to 30 s to end; after it, a server the launcher left behind, or
        // one that outlived a launcher a test killed, is killed by its executable path.
        if (m_Launcher.IsRunning())
            m_Launcher.Stop(SIGTERM, 30s);
        test::KillProcessesRunning(m_Paths.m_ServerExecutable);
    }

    std::vector<std::string> Environment(const std::vector<std::string>& more = {}) const
    {
        // These concatenations, like those in ControlFile and LauncherLog, place names inside the
        // folder only if Path() ends in '/'.
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + m_Runtime.Path(), "XDG_CONFIG_HOME=" + m_Runtime.Path() + "config"};
        environment.insert(environment.end(), more.begin(), more.end());
        return environment;
    }
    std::vector<std::string> Command(const std::vector<std::string>& options = {}) const
    {
        // Both report servers are set to loopback port 1, so the launcher's outward requests stay
        // on this machine; the caller's options follow -basefolder.
        std::vector<std::string> command = {test::BinDir() + "/DedicatedServerLauncher", "-headless", "-porttestserver", "127.0.0.1:1",
                                            "-bugreportserver", "127.0.0.1:1", "-basefolder", m_Base.Path()};
        command.insert(command.end(), options.begin(), options.end());
        return command;
    }
    bool Start(const std::vector<std::string>& options = {}, const std::vector<std::string>& environment = {})
    {
        // True only if the child started and its control file could be read within 60 s; on true,
        // m_Endpoint holds the address and the token.
        return m_Launcher.Start(Command(options), Environment(environment), m_Base / "launcher.out") &&
               test::WaitFor([&] { return ReadEndpoint(); }, 60s);
    }
    std::string ControlFile() const
    {
        // Each '/' of the base path becomes '_': a base of /tmp/b/ gives
        // DedicatedServerLauncher-_tmp_b_.control.json inside the runtime folder.
        return m_Runtime.Path() + "DedicatedServerLauncher-" + std::regex_replace(m_Base.Path(), std::regex("/"), "_") + ".control.json";
    }
    bool ReadEndpoint() { return dsl::ReadControlFile(ControlFile(), m_Endpoint); }
    uint16_t Port() const { return static_cast<uint16_t>(std::stoi(m_Endpoint.m_Address.substr(m_Endpoint.m_Address.rfind(':') + 1))); }

    // One request by hand, exactly as written; the answer whole.
    std::string Request(const std::string& method, const std::string& path, const std::string& authorization,
                        const std::string& body = {})
    {
        // Connection: close ends the exchange after one answer, so the whole response can be read
        // up to the connection's end.
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (!authorization.empty())
            request += "Authorization: " + authorization + "\r\n";
        // POST and PATCH always carry a Content-Length, 0 for an empty body; other methods only
        // when a body is given.
        if (!body.empty() || method == "POST" || method == "PATCH")
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        return test::ExchangeOverLoopback(Port(), request + "\r\n" + body, 60s);
    }
    std::string Bearer() const { return "Bearer " + m_Endpoint.m_Token; }
    // A self-signed certificate and its key as cert.pem and key.pem in the base folder;
    // empty when made, else why not (openssl missing: the caller skips).
    std::string MakeCertificate() const
    {
        const std::string openssl = test::FindProgram("openssl");
        if (openssl.empty())
            return "openssl is not installed: no certificate for HTTPS";
        // -nodes leaves key.pem unencrypted, so the launcher can load it without a passphrase.
        const test::ProgramResult made =
            test::RunProgram({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=launcher.test",
                              "-keyout", m_Base / "key.pem", "-out", m_Base / "cert.pem"},
                             {}, 120s);
        return made.m_ExitCode == 0 ? std::string() : "openssl req failed: " + made.m_Output;
    }
    std::vector<std::string> TlsOptions() const
    {
        return {"-control", "127.0.0.1:0", "-controltls", m_Base / "cert.pem", m_Base / "key.pem"};
    }
    std::string LauncherLog() const
    {
        std::string text;
        std::error_code error;
        // The error_code form does not throw: a missing Logs folder yields an empty string. Files
        // are joined in directory order, which is unspecified.
        for (const auto& entry : std::filesystem::directory_iterator(m_Base.Path() + "Logs", error))
            if (entry.path().filename().string().starts_with("DedicatedServerLauncher"))
                text += test::ReadFile(entry.path().string());
        return text;
    }

    test::TempFolder m_Runtime;
    test::TempFolder m_Base;
    dsl::LauncherPaths m_Paths;
    test::ChildProcess m_Launcher;
    dsl::ControlEndpoint m_Endpoint;
};
}  // namespace test
