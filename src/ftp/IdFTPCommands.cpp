// Single-reply file and folder commands: one line, one reply, its code checked.

#include "ftp/IdFTP.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "ftp/FtpFeatures.h"

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kInvalidSizeReply = "Invalid size \"%s\" in the server's reply.";

}  // namespace

void TIdFTP::ChangeFolder(const std::string& path)
{
    SendCommand("CWD " + path, TIdReplyCodes {200, 250});
}

void TIdFTP::ChangeFolderUp()
{
    SendCommand("CDUP", TIdReplyCodes {200, 250});
}

void TIdFTP::MakeFolder(const std::string& name)
{
    SendCommand("MKD " + name, TIdReplyCodes {257});
}

void TIdFTP::RemoveFolder(const std::string& name)
{
    SendCommand("RMD " + name, TIdReplyCodes {250});
}

void TIdFTP::DeleteRemoteFile(const std::string& name)
{
    SendCommand("DELE " + name, TIdReplyCodes {250});
}

void TIdFTP::Rename(const std::string& from, const std::string& to)
{
    // Any reply but 350 throws here, so RNTO is sent only once the server has accepted the old
    // name.
    SendCommand("RNFR " + from, TIdReplyCodes {350});
    SendCommand("RNTO " + to, TIdReplyCodes {250});
}

std::vector<std::string> TIdFTP::RequestFeatures()
{
    // Only 421, the server closing the connection, raises; a plain refusal of FEAT still goes to
    // FeaturesOfReply.
    if (SendRawCommand("FEAT") == 421)
        RaiseReplyError();
    return FeaturesOfReply(LastReply());
}

int64_t TIdFTP::Size(const std::string& name)
{
    SendCommand("SIZE " + name, TIdReplyCodes {213});
    const std::string text = LastReply().Text().Empty() ? std::string() : TrimControl(LastReply().Text()[0]);
    // Digits only: a sign, a blank or a fraction is no size.
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
    // size.
    errno = 0;
    // strtoll would skip leading blanks and accept a sign, hence the test of the first character.
    const long long size = text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::strtoll(text.c_str(), &end, 10);
    // For "12.5" end stops at the dot; an overflow yields the positive maximum, so only ERANGE
    // reveals it.
    if (size < 0 || errno == ERANGE || !end || *end != '\0')
        throw EIdInvalidReply(Format(kInvalidSizeReply, text));
    return static_cast<int64_t>(size);
}
