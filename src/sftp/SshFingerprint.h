#pragma once

// Host key fingerprints in OpenSSH's own form, as `ssh-keygen -l` prints them.

#include <string>

struct ssh_key_struct;

// "SHA256:" and the unpadded base64 of the SHA-256 of the key's blob.
std::string FingerprintOf(ssh_key_struct* key);
// The same form from the digest's 32 bytes.
std::string FingerprintFromDigest(const std::string& digest);
// A fingerprint as an operator may type it ("SHA256:..." or the base64 alone, with or without
// padding) in the form above; false when it is none.
bool NormalizeSshFingerprint(const std::string& text, std::string& normalized);
