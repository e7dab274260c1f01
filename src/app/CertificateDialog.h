#pragma once

#include "app/HintedDialog.h"
#include "common/IdCertificateInfo.h"
#include "delivery/session/ServerTrust.h"

#include <string>

class QFormLayout;
class QVBoxLayout;

// "Certificado do servidor": a server certificate that was not trusted, shown so that the operator
// can decide: who it names, who issued it, its validity, why it was refused and its SHA-256
// fingerprint. One that is not the pinned certificate is shown as a warning that the server's
// certificate changed, with the fingerprint trusted before. Its variant "Chave do servidor" asks the
// same of an SSH host key never seen: the server, the key's type and its SHA256 fingerprint. It
// only asks: TServerTrust decides what the answer does.
class TCertificateDialog : public THintedDialog {
    Q_OBJECT

public:
    // `server` as the operator typed it; `pin` the fingerprint trusted so far (empty: none).
    TCertificateDialog(const std::string& server, const TIdCertificateInfo& certificate, const std::string& pin,
                       QWidget* parent = nullptr);

    // An SSH host key: `keyType` as SSH names it ("ssh-ed25519"), `fingerprint` "SHA256:...".
    struct THostKey {
        std::string keyType;
        std::string fingerprint;
    };
    TCertificateDialog(const std::string& server, const THostKey& hostKey, QWidget* parent = nullptr);

    // What the operator chose; Cancel until a button was pressed, and after Esc.
    TCertificateAnswer Answer() const { return answer_; }

private:
    // The headline and what it means for the operator.
    void AddWarning(QVBoxLayout* content, bool changed);
    QFormLayout* CreateDetails(const std::string& server, const TIdCertificateInfo& certificate,
                               const std::string& pin);
    void AddHostKeyWarning(QVBoxLayout* content);
    // `hostKey`: the hints speak of a host key, not of a certificate.
    void AddButtons(QVBoxLayout* content, bool hostKey);
    // Ends the dialog with `answer`.
    void Choose(TCertificateAnswer answer);

    TCertificateAnswer answer_ = TCertificateAnswer::Cancel;
};
