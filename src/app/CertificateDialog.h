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
// certificate changed, with the fingerprint trusted before. It only asks: TServerTrust decides
// what the answer does.
class TCertificateDialog : public THintedDialog {
    Q_OBJECT

public:
    // `server` as the operator typed it; `pin` the fingerprint trusted so far (empty: none).
    TCertificateDialog(const std::string& server, const TIdCertificateInfo& certificate, const std::string& pin,
                       QWidget* parent = nullptr);

    // What the operator chose; Cancel until a button was pressed, and after Esc.
    TCertificateAnswer Answer() const { return answer_; }

private:
    // The headline and what it means for the operator.
    void AddWarning(QVBoxLayout* content, bool changed);
    QFormLayout* CreateDetails(const std::string& server, const TIdCertificateInfo& certificate,
                               const std::string& pin);
    void AddButtons(QVBoxLayout* content);
    // Ends the dialog with `answer`.
    void Choose(TCertificateAnswer answer);

    TCertificateAnswer answer_ = TCertificateAnswer::Cancel;
};
