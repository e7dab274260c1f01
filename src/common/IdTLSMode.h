#pragma once

// FTP over TLS (AUTH TLS): off is plain FTP; when offered, a refused AUTH TLS goes on in plain
// FTP; required, anything but 234 ends the connect before the password could go out.
enum TIdTLSMode { tmOff, tmWhenOffered, tmRequired };
