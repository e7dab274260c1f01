/*
 * Holds a folder's descriptor for the object's lifetime and looks entries up through it, falling
 * back to the path when opening failed; an empty folder means the current directory.
 */
#include "delivery/OpenFolder.h"

#include "delivery/LocalFileInfo.h"

#include <fcntl.h>
#include <unistd.h>

TOpenFolder::TOpenFolder(const std::string& folder)
    : folder_(folder), handle_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

TOpenFolder::~TOpenFolder()
{
    if (handle_ >= 0)
        ::close(handle_);
}

TDateTime TOpenFolder::Created(const std::string& fileName) const
{
    return handle_ >= 0 ? LocalFileCreatedIn(handle_, fileName) : LocalFileCreated(folder_, fileName);
}
