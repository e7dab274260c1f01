#pragma once

// What a server says it can do, as its answer to FEAT lists it: one feature per line, its name
// first, then its parameters ("MLST type*;size*;modify*;", "UTF8").

#include "connection/IdRFCReply.h"

#include <string>
#include <vector>

// The feature lines of a multi-line 211 reply, between its first and last line; none for any
// other reply, a one-line 211 included.
std::vector<std::string> FeaturesOfReply(const TIdRFCReply& reply);

// Whether a feature line names `name`, without regard to case; its parameters do not count.
bool HasFeature(const std::vector<std::string>& features, const std::string& name);
