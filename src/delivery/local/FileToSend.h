#pragma once

// A local file opened for sending. The checks are made on the descriptor that is then read, so that
// an entry swapped between the folder's listing and its turn (for a link, or a FIFO) is caught:
// - a symbolic link is followed only to a file inside the folder that holds it (see LocalFolder.h);
//   one that leads out throws ELinkOutsideFolder, with LinkOutsideReason as its message;
// - no open ever waits (a FIFO without a writer would hold the round for ever), and anything but a
//   regular file throws EFOpenError saying what it is;
// - a file that cannot be opened throws EFOpenError with the system's reason.

#include "common/Streams.h"

#include <memory>
#include <string>

std::unique_ptr<TFileStream> OpenFileToSend(const std::string& path);
