// The FTP session: construction, connect with greeting and login, transfer type.

#include "ftp/IdFTP.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "socket/IdTLSContext.h"

TIdFTP::TIdFTP()
{
    SetPort(21);
}

TIdFTP::~TIdFTP() = default;

void TIdFTP::Connect(bool autoLogin, int32_t timeLimit)
{
    // A new connection owes nothing of the last one.
    replyOwed_ = false;
    lateReplyPossible_ = false;
    dataProtected_ = false;
    try {
        // Kept because a proxy's host and port stand in for these during the TCP connect.
        const std::string host = Host();
        const int32_t port = Port();
        if (proxySettings_.ProxyType != fpcmNone && !proxySettings_.Host.empty()) {
            SetHost(proxySettings_.Host);
            SetPort(proxySettings_.Port);
        }
        // The certificate must name the host connected to, as the operator wrote it.
        tlsPeerName_ = Host();
        PrepareTLS();
        // The server's own host and port go back before Login, which builds commands such as "SITE
        // host" from Host().
        WithCleanup([&] { TIdTCPClient::Connect(timeLimit); },
                    [&] {
                        SetHost(host);
                        SetPort(port);
                    });

        ReadReply({220});
        // Copied now, since the next command's reply replaces LastReply.
        Greeting().CopyReplyFrom(LastReply());
        // This must come before Login, so that under TLS the user name and password travel
        // encrypted.
        NegotiateTLS();
        // Without autoLogin no account is logged in and no TYPE is sent; the caller does both.
        if (!autoLogin)
            return;

        Login();
        if (OnAfterClientLogin)
            OnAfterClientLogin(this);
        ApplyTransferType();
        // A 500 is accepted, so a server that does not know SYST still connects and gets a fixed
        // text as its system.
        if (SendCommand("SYST", TIdReplyCodes {200, 215, 500}) == 500)
            serverSystem_ = RSText::FTPUnknownSystem;
        else
            serverSystem_ = LastReply().Text().Empty() ? std::string() : LastReply().Text()[0];
        ReportStatus(ftpReady, RSText::FTPConnectionEstablished);
    } catch (...) {
        try {
            Disconnect();
        } catch (...) {
            // The connect's own failure is what the caller must see.
        }
        throw;
    }
}

void TIdFTP::LoginAs(const std::string& user, const std::string& password)
{
    // A 230 means that the user name alone was enough, and PASS is not sent.
    if (SendCommand("USER " + user, TIdReplyCodes {230, 331}) == 331)
        SendCommand("PASS " + password, TIdReplyCodes {230});
}

void TIdFTP::ProxyLogin()
{
    // A proxy without a user name gets no login of its own.
    if (!proxySettings_.UserName.empty())
        LoginAs(proxySettings_.UserName, proxySettings_.Password);
}

void TIdFTP::Login()
{
    switch (proxySettings_.ProxyType) {
    case fpcmNone:
        LoginAs(Username(), Password());
        break;
    case fpcmUserSite:
        ProxyLogin();
        // User "ana" on host "servidor" goes out as "USER ana@servidor".
        LoginAs(Username() + "@" + Host(), Password());
        break;
    case fpcmSite:
        ProxyLogin();
        // The -1 lets any reply code pass, so the login that follows is what shows whether the
        // proxy reached the server.
        SendCommand("SITE " + Host(), static_cast<int16_t>(-1));
        LoginAs(Username(), Password());
        break;
    case fpcmOpen:
        ProxyLogin();
        SendCommand("OPEN " + Host(), static_cast<int16_t>(-1));
        LoginAs(Username(), Password());
        break;
    case fpcmUserPass:
        if (SendCommand(Format("USER %s@%s@%s", Username(), proxySettings_.UserName, Host()),
                        TIdReplyCodes {230, 331}) == 331) {
            // Both passwords travel in one PASS: "a" for the server and "b" for the proxy give
            // "a@b", in the order of the names in USER.
            const std::string password = proxySettings_.Password.empty()
                                             ? Password()
                                             : Password() + "@" + proxySettings_.Password;
            SendCommand("PASS " + password, TIdReplyCodes {230});
        }
        break;
    case fpcmTransparent:
        ProxyLogin();
        LoginAs(Username(), Password());
        break;
    case fpcmHttpProxyWithFtp:
        throw EIdException(RSText::CommandNotSupported);
    }
    // Copied before ProtectData, whose PBSZ and PROT replies would otherwise take the login's
    // place.
    loginReply_.CopyReplyFrom(LastReply());
    if (TLSActive())
        ProtectData();
}

void TIdFTP::ApplyTransferType()
{
    SendCommand(transferType_ == ftASCII ? "TYPE A" : "TYPE I", TIdReplyCodes {200});
}

void TIdFTP::SetTransferType(TIdFTPTransferType value)
{
    // A change asked for during a transfer is dropped, not kept for later.
    if (value == transferType_ || dataConnection_)
        return;
    transferType_ = value;
    // While disconnected only the field changes; Connect with autoLogin sends it after the login.
    if (IsConnected())
        ApplyTransferType();
}

int16_t TIdFTP::SendRawCommand(const std::string& command)
{
    return SendCommand(command, static_cast<int16_t>(-1));
}

void TIdFTP::AbortTransfer()
{
    // Written without reading a reply, which is left to the transfer under way.
    if (IsConnected())
        WriteLine("ABOR");
    CloseDataConnection();
}

void TIdFTP::CloseDataConnection()
{
    // Null between transfers, when there is nothing to close.
    if (dataConnection_)
        dataConnection_->DropLink();
}

void TIdFTP::NotifyAfterRetrieve(TStream& stream)
{
    if (OnAfterGet)
        OnAfterGet(this, stream);
}
