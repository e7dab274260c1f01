#pragma once

// The settings a delivery session works from, as one plain struct of what the settings file holds:
// the server and the account, the TLS keys, the delivery options, the folders and the mask. The
// session reads them through this name alone.

#include "settings/DeliverySettings.h"

using TSessionProfile = TDeliverySettings;
