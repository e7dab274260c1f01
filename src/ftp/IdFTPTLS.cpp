// FTP over explicit TLS: AUTH TLS on the command connection, PBSZ and PROT P, and a TLS handler
// on every data connection that resumes the command connection's session.

#include "ftp/IdFTP.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "socket/IdIOHandlerTLS.h"

#include <algorithm>

namespace {

// The command connection's close_notify at disconnect is a courtesy: it may not hold things up.
constexpr int32_t kCloseNotifyLimit = 1000;

}  // namespace

TIdIOHandlerTLS* TIdFTP::CommandTLS() const
{
    return dynamic_cast<TIdIOHandlerTLS*>(IOHandler());
}

bool TIdFTP::TLSActive() const
{
    const TIdIOHandlerTLS* tls = CommandTLS();
    return tls && tls->TLSActive();
}

std::string TIdFTP::TLSVersion() const
{
    return TLSActive() ? CommandTLS()->Version() : std::string();
}

std::string TIdFTP::TLSCipher() const
{
    return TLSActive() ? CommandTLS()->Cipher() : std::string();
}

int32_t TIdFTP::ReadLimit() const
{
    return ReadTimeout() > 0 ? ReadTimeout() : TimeLimitInfinite;
}

void TIdFTP::PrepareTLS()
{
    if (IOHandler() && IOHandler()->IsOpen())
        return;  // still connected: the connect refuses that itself
    // A handler of the last connection that does not fit the mode goes; a new one is made.
    if (OwnsIOHandler() && (tlsMode_ != tmOff || CommandTLS()))
        SetIOHandler(nullptr);
    if (tlsMode_ == tmOff)
        return;
    // The trust settings are read now, before anything is sent; "only this time" is spent.
    const TIdTLSTrust trust = tlsTrust_;
    tlsTrust_.TrustedOnce.clear();
    tlsContext_ = std::make_unique<TIdTLSContext>(trust);
    if (IOHandler())
        return;  // a handler given from outside stays; without TLS in it, NegotiateTLS refuses
    auto handler = std::make_unique<TIdIOHandlerTLS>(*tlsContext_);
    handler->OnStatus = OnStatus;
    AdoptIOHandler(std::move(handler));
}

void TIdFTP::NegotiateTLS()
{
    if (tlsMode_ == tmOff)
        return;
    const int16_t code = SendCommand("AUTH TLS", static_cast<int16_t>(-1));
    if (code != 234) {
        if (tlsMode_ == tmRequired)
            throw EIdTLSNotOffered(code, LastReply().Text().Empty() ? std::string() : LastReply().Text()[0]);
        ReportStatus(hsStatusText, RSText::TLSNotOfferedGoingOn);
        return;
    }
    TIdIOHandlerTLS* tls = CommandTLS();
    if (!tls)
        throw EIdTLSError(Format(RSText::TLSHandshakeFailed, RSText::TLSNoHandler));
    // Bytes after the 234 were sent in clear before the handshake: taken as protected, they
    // would let anyone on the path put words in the server's mouth.
    if (PendingInput().Size() > 0)
        throw EIdTLSError(Format(RSText::TLSHandshakeFailed, RSText::TLSDataBeforeHandshake));
    tls->StartTLS(tlsPeerName_, ReadLimit());
    ReportStatus(hsStatusText, Format(RSText::TLSEstablished, tls->Version(), tls->Cipher()));
}

void TIdFTP::ProtectData()
{
    SendCommand("PBSZ 0", TIdReplyCodes {200});
    SendCommand("PROT P", TIdReplyCodes {200});
    dataProtected_ = true;
}

std::unique_ptr<TIdIOHandlerTLS> TIdFTP::NewDataTLS()
{
    if (!dataProtected_ || !TLSActive())
        return nullptr;
    return std::make_unique<TIdIOHandlerTLS>(*tlsContext_);
}

void TIdFTP::SecureData()
{
    // Servers start TLS on a data connection only once they know its command: the handshake
    // waits for the preliminary reply.
    if (dataTLS_)
        dataTLS_->StartTLS(tlsPeerName_, ReadLimit(), CommandTLS());
}

void TIdFTP::EndData()
{
    if (dataTLS_)
        dataTLS_->ShutdownTLS(ReadLimit(), true);
}

void TIdFTP::Disconnect()
{
    TIdIOHandlerTLS* tls = CommandTLS();
    if (tls && tls->IsOpen())
        tls->ShutdownTLS(std::min(ReadLimit() == TimeLimitInfinite ? kCloseNotifyLimit : ReadLimit(),
                                  kCloseNotifyLimit),
                         false);
    TIdTCPClient::Disconnect();
}
