#pragma once

// The client stack's status texts ("Transfer complete", "Disconnected.", "Connecting to 10.0.0.5.")
// in the operator's words, for the window's status label. The stack and the log keep the originals.

#include <string>

// The Portuguese wording of one of the stack's status texts, its arguments (host, address, cipher)
// carried over; any other text (a server's own words) as it came.
std::string StatusWording(const std::string& statusText);
