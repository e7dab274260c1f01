#pragma once

// remessor-service run as a process against the real pyftpdlib server: its own settings file, the
// password key under a test $XDG_CONFIG_HOME, the journal under a test $XDG_DATA_HOME.

#include "delivery/journal/DeliveryJournal.h"
#include "settings/PasswordProtection.h"
#include "settings/Settings.h"
#include "support/ChildProcess.h"
#include "support/PyFtpServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

struct SettingValue {
    std::string section;
    std::string key;
    std::string value;
};

struct ServiceOutcome {
    std::optional<int> status;  // nothing: it did not end within the limit
    std::string err;
    std::string out;
};

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() { std::filesystem::create_directory(root.File("notas")); }

    std::string SettingsPath() const { return etc.File("ConfigFTP.ini"); }

    // The settings of a delivery of `local` ("*-nfe.xml") to /notas/ of the server, the password
    // stored protected as the window stores it; then `changes`, in order (an empty value writes
    // the key empty).
    void WriteSettings(const std::vector<SettingValue>& changes = {}, const PyFtpServer* to = nullptr)
    {
        const PyFtpServer& target = to ? *to : server;
        const std::vector<SettingValue> values {
            {"ARQUIVO", "pastapadrao", local.Path()},
            {"ARQUIVO", "mascara", "*-nfe.xml"},
            {"ARQUIVO", "caminhoFTP", "/notas/"},
            {"ENVIO", "automatico", "N"},
            {"ENVIO", "tempo_envio", "1"},
            {"LOGIN", "ftp", target.Host() + ":" + std::to_string(target.Port())},
            {"LOGIN", "login", target.User()},
            {"LOGIN", "senha", ProtectPassword(target.Password())},
            {"FILTRO", "database", "  /  /    "},
        };
        for (const std::vector<SettingValue>* list : {&values, &changes})
            for (const SettingValue& setting : *list)
                WriteSetting(SettingsPath(), setting.section, setting.key, setting.value);
    }

    // Starts the service on the settings file with the arguments.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all {"-c", SettingsPath()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProcess>(Program(), all, Environment());
    }

    // Runs the service with exactly these arguments until it ends (a generous minute at most).
    ServiceOutcome Run(const std::vector<std::string>& arguments)
    {
        ChildProcess service(Program(), arguments, Environment());
        ServiceOutcome outcome;
        outcome.status = service.Wait(60s);
        outcome.err = service.Error();
        outcome.out = service.Output();
        return outcome;
    }
    ServiceOutcome RunOnce(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> all {"--once", "-c", SettingsPath()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Run(all);
    }

    std::vector<TJournalRow> JournalRows() const
    {
        TDeliveryJournal journal(data.File("remessor/entregas.sqlite"));
        return journal.Rows();
    }

    // Puts a complete file into the local folder at once, as a billing system that writes
    // elsewhere and moves it in would.
    void Arrive(const std::string& name, const std::string& bytes) const
    {
        local.Write(".chegando", bytes);
        std::filesystem::rename(local.File(".chegando"), local.File(name));
    }

    // Waits until `done` holds, at most a generous minute.
    template <typename Done>
    static bool WaitFor(Done&& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static std::string Program() { return std::string(REMESSOR_BIN_DIR) + "/remessor-service"; }
    std::vector<std::string> Environment() const
    {
        return {"XDG_CONFIG_HOME=" + config.Path(), "XDG_DATA_HOME=" + data.Path()};
    }

    TempDir config;  // $XDG_CONFIG_HOME: the password's key
    ScopedConfigHome configHome {config.Path()};
    TempDir data;    // $XDG_DATA_HOME: the journal
    TempDir etc;     // the settings file
    TempDir local;   // the folder delivered
    TempDir root;    // the server's
    PyFtpServer server {root.Path()};
};
