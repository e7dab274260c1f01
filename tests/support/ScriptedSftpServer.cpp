/*
 * Runs the SFTP server script as a child process and learns its port from the first line it writes
 * to standard error. The constructor returns only once that line has come, so a client can connect
 * at once. The request log is a file the child is given by name, and Requests() reads it afresh on
 * each call.
 */
#include "support/ScriptedSftpServer.h"

#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

ScriptedSftpServer::ScriptedSftpServer(const std::string& folder, const std::string& root,
                                       const ScriptedSftpOptions& options)
    : log_(folder + "/sftp-requests.log")
{
    const SshKey hostKey = MakeSshKey(folder, "scripted_host_key", "ed25519");
    fingerprint_ = ::Fingerprint(hostKey.publicFile);
    // Empties the log before the child starts, so requests of an earlier server in the same folder
    // do not show up.
    std::ofstream(log_, std::ios::trunc).close();
    std::vector<std::string> arguments {std::string(REMESSOR_TEST_SUPPORT_DIR) + "/sftp_server.py",
                                        root, hostKey.privateFile, user_, password_, log_};
    if (options.interactive)
        arguments.push_back("--interactive");
    if (!options.fault.empty())
        arguments.insert(arguments.end(), {"--fault", options.fault, std::to_string(options.faultBytes)});
    // The Debian python: the one first on PATH may lack paramiko.
    process_ = std::make_unique<ChildProcess>("/usr/bin/python3", arguments);
    if (!process_->WaitForError("\n", std::chrono::seconds(60)))
        throw std::runtime_error("the scripted SFTP server did not start: " + process_->Error());
    const std::string line = process_->Error();
    if (line.rfind("listening ", 0) != 0)
        throw std::runtime_error("the scripted SFTP server did not start: " + line);
    // "listening " has 10 characters, so "listening 40123" gives 40123; stoi stops at the newline.
    port_ = std::stoi(line.substr(10));
}

ScriptedSftpServer::~ScriptedSftpServer() = default;

std::vector<std::string> ScriptedSftpServer::Requests() const
{
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
