// The FTP upload with its abandon check: STOR, ABOR when the check says so, and the resync after it.

#include "delivery/remote/FtpRemote.h"

#include "ftp/IdFTP.h"

#include <chrono>

namespace {

// How long a server gets, after an abandoned store, to answer what it still owes and a NOOP.
constexpr std::chrono::milliseconds kResyncLimit {2000};

// Reads through to the source and runs a check after every read that moved bytes.
class TCheckedReads : public TStream {
public:
    TCheckedReads(TStream& source, const std::function<void()>& check) : source_(source), check_(check) {}

    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t read = source_.Read(buffer, count);
        if (read > 0)
            check_();
        return read;
    }
    int64_t Write(const void* buffer, int64_t count) override { return source_.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return source_.Seek(offset, origin); }
    void SetSize(int64_t size) override { source_.SetSize(size); }
    int64_t Size() override { return source_.Size(); }

private:
    TStream& source_;
    const std::function<void()>& check_;
};

// Restores the client's read time limit on every way out.
class TReadTimeoutKeeper {
public:
    explicit TReadTimeoutKeeper(TIdFTP& ftp) : ftp_(ftp), saved_(ftp.ReadTimeout()) {}
    ~TReadTimeoutKeeper() { ftp_.SetReadTimeout(saved_); }
    TReadTimeoutKeeper(const TReadTimeoutKeeper&) = delete;
    TReadTimeoutKeeper& operator=(const TReadTimeoutKeeper&) = delete;

private:
    TIdFTP& ftp_;
    int32_t saved_;
};

// Sets the client's data write-wait event for one store, and takes it away on every way out.
class TWriteWaitHook {
public:
    TWriteWaitHook(TIdFTP& ftp, const std::function<void()>& onWait) : ftp_(ftp)
    {
        ftp_.OnDataWriteWait = [&onWait](TIdComponent*) { onWait(); };
    }
    ~TWriteWaitHook() { ftp_.OnDataWriteWait = nullptr; }
    TWriteWaitHook(const TWriteWaitHook&) = delete;
    TWriteWaitHook& operator=(const TWriteWaitHook&) = delete;

private:
    TIdFTP& ftp_;
};

}  // namespace

void TFtpRemote::Upload(TStream& source, const std::string& name, const std::function<bool()>& abandon)
{
    bool abandoned = false;
    const std::function<void()> check = [&] {
        if (!abandon || !abandon())
            return;
        abandoned = true;
        // ABOR tells the server that what it holds is no whole file; closing the data connection
        // alone would read as the end of the file.
        ftp_.AbortTransfer();
        throw ERemoteUploadAbandoned();
    };
    TCheckedReads checked(source, check);
    // A server that stops reading holds the send in a wait: the abandon is asked there too.
    TWriteWaitHook hook(ftp_, check);
    try {
        ftp_.StoreFromStream(checked, name, false);
    } catch (...) {
        if (abandoned)
            Resync();
        throw;
    }
}

void TFtpRemote::Resync()
{
    if (!ftp_.IsConnected())
        return;
    TReadTimeoutKeeper keeper(ftp_);
    const auto deadline = std::chrono::steady_clock::now() + kResyncLimit;
    try {
        ftp_.WriteLine("NOOP");
        // No transfer or ABOR reply is a 200: the first 200 answers the NOOP.
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw EIdReadTimeout();
            ftp_.SetReadTimeout(static_cast<int32_t>(left.count()));
            if (ftp_.ReadReply({}) == 200)
                return;
        }
    } catch (const std::exception&) {
        // Out of step for good: a stale reply must never answer a later command.
        ftp_.Disconnect();
    }
}
