/*
 * Makes SSH test keys and derives their fingerprints and known_hosts lines by running ssh-keygen
 * and cutting fields out of its text. A failed run throws with what the tool wrote to standard
 * error.
 */
#include "support/SshKeys.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <stdexcept>

namespace {

std::string Run(const std::vector<std::string>& arguments)
{
    ChildProcess keygen("/usr/bin/ssh-keygen", arguments);
    if (keygen.Wait(std::chrono::seconds(60)) != 0)
        throw std::runtime_error("ssh-keygen failed: " + keygen.Error());
    return keygen.Output();
}

// Fields count from 0 and are split by single spaces: index 1 of "256 SHA256:abc name" starts at 4
// and gives "SHA256:abc". The line must have at least index spaces.
std::string Field(const std::string& line, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i)
        start = line.find(' ', start) + 1;
    return line.substr(start, line.find_first_of(" \n", start) - start);
}

}  // namespace

SshKey MakeSshKey(const std::string& folder, const std::string& name, const std::string& type,
                  const std::string& passphrase)
{
    SshKey key {folder + "/" + name, folder + "/" + name + ".pub"};
    // -N is passed even for an empty passphrase, otherwise ssh-keygen would prompt for one.
    std::vector<std::string> arguments {"-q", "-t", type, "-N", passphrase, "-C", name, "-f", key.privateFile};
    if (type == "rsa")
        arguments.insert(arguments.end(), {"-b", "2048"});
    Run(arguments);
    return key;
}

std::string Fingerprint(const std::string& publicFile)
{
    return Field(Run({"-l", "-E", "sha256", "-f", publicFile}), 1);
}

std::string PublicKeyText(const std::string& publicFile)
{
    const std::string line = TempDir::Read(publicFile);
    return Field(line, 0) + " " + Field(line, 1);
}

std::string KnownHostsLine(const std::string& host, int port, const std::string& publicFile, bool hashed)
{
    const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
    const std::string line = name + " " + PublicKeyText(publicFile);
    if (!hashed)
        return line;
    // ssh-keygen -H rewrites the file in place and leaves the old one beside it, hence a folder of
    // its own.
    TempDir folder;
    const std::string file = folder.Write("known_hosts", line + "\n");
    Run({"-q", "-H", "-f", file});
    std::string result = TempDir::Read(file);
    while (!result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}
