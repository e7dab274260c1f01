#pragma once

#include "common/IdTLSMode.h"

// The FTP representation type: TYPE A or TYPE I (the image type).
enum TIdFTPTransferType { ftASCII, ftBinary };

