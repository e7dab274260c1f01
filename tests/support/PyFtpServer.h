#pragma once

// The real pyftpdlib server for round-trip tests: runs tests/support/ftp_server.py with the Debian
// python (the one that has pyftpdlib) on 127.0.0.1 and a free port, with one user who may do
// everything inside `root`. The constructor returns once the server accepts connections; the
// destructor kills it. The server's own output is discarded unless it fails to start, when its
// error text becomes the exception's message. With `idleSeconds` the server answers 421 and closes
// a control connection that has sent no command for that long (pyftpdlib's default: 300 s). With
// `uploadBytesPerSecond` it reads every upload no faster than that, so a transfer lasts a while.
// With `tls` it offers AUTH TLS (pyftpdlib's TLS handler) with that certificate and, when
// `required`, refuses logins, listings and transfers without TLS on both connections.
//
//     TempDir root;
//     PyFtpServer server(root.Path());
//     ftp.SetPort(server.Port()); ftp.SetUsername(server.User()); ftp.SetPassword(server.Password());

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

struct PyFtpTls {
    std::string certificate;  // PEM files
    std::string key;
    bool required = false;
};

class PyFtpServer {
public:
    // Throws std::runtime_error when the server does not come up within a minute.
    explicit PyFtpServer(const std::string& root, const std::string& user = "remessor",
                         const std::string& password = "s3cret pass", int idleSeconds = 0,
                         int64_t uploadBytesPerSecond = 0, const std::optional<PyFtpTls>& tls = std::nullopt);
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Root() const { return root_; }

private:
    void Stop();

    std::string host_ = "127.0.0.1";
    std::string root_;
    std::string user_;
    std::string password_;
    int port_ = 0;
    pid_t pid_ = -1;
};
