#pragma once

#include <string>

// What a server sent back may repeat the password (a refusal that quotes it, a greeting that
// remembers it): whatever keeps or shows such a text passes it through here first.

// The text with every occurrence of the secret, also inside longer words, replaced by "****". A
// secret shorter than 4 characters is left alone: any word may hold it, and a masked common word
// would give it away by the words around it.
std::string MaskSecret(std::string text, const std::string& secret);
