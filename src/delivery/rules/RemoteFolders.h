#pragma once

// The remote folders a batch of files from subfolders needs: "2026/12/1004-nfe.xml" under the
// remote path "/notas/" needs "/notas/2026" and "/notas/2026/12". Each is made (MKD, or the
// protocol's like of it) at most once per object, which lives for one batch; a refusal is taken
// for a folder that exists already (should it not, the file's upload then fails with the server's
// own reason).

#include <set>
#include <string>

class TRemoteClient;

class TRemoteFolders {
public:
    explicit TRemoteFolders(TRemoteClient& client) : client_(client) {}

    // Makes the folders of the file's relative `name` under the trimmed `remotePath` that this
    // object has not made yet. Throws what the client throws but a refusal.
    void MakeFor(const std::string& remotePath, const std::string& name);

private:
    TRemoteClient& client_;
    std::set<std::string> made_;
};
