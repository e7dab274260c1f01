// The FTP download with its abandon check: RETR, ABOR when the check says so, and the same resync
// as an abandoned upload's (FtpRemoteUpload.cpp).

#include "delivery/remote/FtpRemote.h"

#include "ftp/IdFTP.h"

namespace {

// Asks the check after every block received (the work event, which it passes on) and while the
// server sends nothing, for one retrieve; puts both events back on every way out.
class TReadChecks {
public:
    TReadChecks(TIdFTP& ftp, const std::function<void()>& check) : ftp_(ftp), work_(ftp.OnWork)
    {
        ftp_.OnDataReadWait = [&check](TIdComponent*) { check(); };
        ftp_.OnWork = [work = work_, &check](TIdComponent* sender, TWorkMode mode, int64_t count) {
            if (work)
                work(sender, mode, count);
            check();
        };
    }
    ~TReadChecks()
    {
        ftp_.OnDataReadWait = nullptr;
        ftp_.OnWork = work_;
    }
    TReadChecks(const TReadChecks&) = delete;
    TReadChecks& operator=(const TReadChecks&) = delete;

private:
    TIdFTP& ftp_;
    TWorkEvent work_;
};

}  // namespace

void TFtpRemote::Download(const std::string& name, const std::string& localFile,
                          const std::function<bool()>& abandon)
{
    bool abandoned = false;
    const std::function<void()> check = [&] {
        if (abandoned || !abandon || !abandon())
            return;
        abandoned = true;
        // ABOR, so that the server stops sending and answers for the transfer; its replies are
        // then read back in step.
        ftp_.AbortTransfer();
        throw ERemoteDownloadAbandoned();
    };
    TReadChecks checks(ftp_, check);
    try {
        // A failed retrieve removes the file it made.
        ftp_.RetrieveFile(name, localFile, false, false);
    } catch (...) {
        if (abandoned)
            Resync();
        throw;
    }
}
