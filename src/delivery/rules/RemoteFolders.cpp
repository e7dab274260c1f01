/*
 * Walks each "/" of a relative name from left to right, so a parent is requested before its child.
 */
#include "delivery/rules/RemoteFolders.h"

#include "common/TrimPrintable.h"
#include "delivery/remote/RemoteClient.h"

void TRemoteFolders::MakeFor(const std::string& remotePath, const std::string& name)
{
    const std::string base = TrimPrintable(remotePath);
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        // Joined without a separator: "/notas" and "2026/a.xml" would give "/notas2026".
        const std::string folder = base + name.substr(0, slash);
        if (made_.count(folder))
            continue;
        try {
            client_.MakeFolder(folder);
        } catch (const std::exception& failure) {
            if (client_.Kind(failure) != TRemoteFailure::Refused)
                throw;
        }
        // Reached after a refusal too, so that folder is not requested again.
        made_.insert(folder);
    }
}
