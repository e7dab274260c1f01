#include "service/ServicePassword.h"

#include "common/WriteAll.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/profile/DeliveryProfile.h"
#include "settings/PasswordProtection.h"
#include "settings/Settings.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Longer than any account's password; a stream without a line break ends here.
constexpr size_t kLongestLine = 4096;


// The terminal's echo off while it lives; back as it was at the end, whatever happens between.
class TNoEcho {
public:
    explicit TNoEcho(int fd) : fd_(fd)
    {
        if (::tcgetattr(fd_, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~TNoEcho()
    {
        if (active_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    int fd_;
    termios saved_ {};
    bool active_ = false;
};

enum class TReadEnd { Line, Stopped, TooLong, Failed };

// One line, without its line break. SIGINT, SIGTERM and SIGHUP are held from the program's start;
// one of them ends the wait here, so that the terminal gets its echo back before the program ends.
TReadEnd ReadLine(int fd, std::string& line)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const int signals = ::signalfd(-1, &stops, SFD_CLOEXEC);
    if (signals < 0)
        return TReadEnd::Failed;
    TReadEnd end = TReadEnd::Line;
    for (;;) {
        pollfd waits[] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            end = TReadEnd::Failed;
            break;
        }
        if (waits[1].revents != 0) {
            end = TReadEnd::Stopped;
            break;
        }
        char block[256];
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            end = TReadEnd::Failed;
            break;
        }
        const char* stop = static_cast<const char*>(std::memchr(block, '\n', static_cast<size_t>(got)));
        line.append(block, stop ? static_cast<size_t>(stop - block) : static_cast<size_t>(got));
        explicit_bzero(block, sizeof block);
        if (line.size() > kLongestLine) {
            end = TReadEnd::TooLong;
            break;
        }
        if (stop || got == 0)
            break;
    }
    ::close(signals);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return end;
}

// A string that forgets its bytes when it goes.
struct TSecret {
    std::string text;
    ~TSecret() { explicit_bzero(text.data(), text.size()); }
};

}  // namespace

int StorePasswordFromInput(const std::string& settingsPath, int inputFd, int messageFd)
{
    try {
        // A mistyped path must not become a new file that holds nothing but the password.
        std::vector<std::string> warnings;
        LoadDeliveryProfile(settingsPath, warnings);
    } catch (const std::exception& failure) {
        WriteAll(messageFd, std::string(failure.what()) + " Nenhuma senha foi gravada.\n");
        return 2;
    }
    TSecret password;
    TReadEnd end = TReadEnd::Failed;
    if (::isatty(inputFd)) {
        // Echo off before the prompt: what is typed once it shows is neither echoed nor flushed.
        TNoEcho noEcho(inputFd);
        WriteAll(messageFd, "Senha para " + settingsPath + ": ");
        end = ReadLine(inputFd, password.text);
    } else {
        end = ReadLine(inputFd, password.text);
    }
    switch (end) {
    case TReadEnd::Line:
        break;
    case TReadEnd::Stopped:
        WriteAll(messageFd, "\nInterrompido: nenhuma senha foi gravada.\n");
        return 1;
    case TReadEnd::TooLong:
        WriteAll(messageFd, "A linha lida passa de " + std::to_string(kLongestLine) +
                           " bytes: não parece uma senha, e nenhuma foi gravada.\n");
        return 1;
    case TReadEnd::Failed:
        WriteAll(messageFd, "Não foi possível ler a senha da entrada padrão (" + std::string(std::strerror(errno)) +
                           "): nenhuma senha foi gravada.\n");
        return 1;
    }
    if (password.text.empty()) {
        WriteAll(messageFd, "Nenhuma senha lida: nada foi gravado.\n");
        return 1;
    }
    try {
        TSecret sealed {ProtectPasswordUnderKeyFile(password.text)};
        WriteSetting(settingsPath, "LOGIN", "senha", sealed.text);
    } catch (const std::exception& failure) {
        WriteAll(messageFd, "Não foi possível gravar a senha em " + settingsPath + ": " +
                           ReasonLine(DescribeFailure(failure)) + "\n");
        return 1;
    }
    WriteAll(messageFd, "Senha gravada em " + settingsPath + ", protegida pela chave em " + PasswordKeyPath() + ".\n");
    return 0;
}
