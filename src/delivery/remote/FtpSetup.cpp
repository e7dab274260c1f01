/*
 * Copies one set of values into an FTP client, with a single block size for both socket buffers.
 */
#include "delivery/remote/FtpSetup.h"

#include "ftp/IdFTP.h"

void SetUpFtpClient(TIdFTP& ftp, const TFtpSetup& setup)
{
    ftp.SetPassive(setup.passive);
    ftp.SetMaxLineAction(maException);
    ftp.SetReadTimeout(setup.readTimeout);
    ftp.SetSendBufferSize(setup.blockSize);
    ftp.SetRecvBufferSize(setup.blockSize);
    ftp.SetTLSMode(setup.tlsMode);
    ftp.SetTLSTrust(setup.trust);
}
