// Every dialog of the window worked from the keyboard: each mnemonic is its dialog's only one for
// its letter, and Alt with it moves to its field.

#include "AppTestSupport.h"
#include "app/CertificateDialog.h"
#include "app/HistoryWindow.h"
#include "app/OptionsDialog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;

// The letter after a single "&" of a caption; none without one.
QChar Mnemonic(const QString& caption)
{
    for (qsizetype at = caption.indexOf(QLatin1Char('&')); at >= 0 && at + 1 < caption.size();
         at = caption.indexOf(QLatin1Char('&'), at + 2)) {
        if (caption[at + 1] != QLatin1Char('&'))
            return caption[at + 1].toLower();
    }
    return QChar();
}

// Each control of `dialog` that has a mnemonic, by its letter; a letter held twice is a failure.
std::map<QChar, QWidget*> Mnemonics(const QWidget& dialog)
{
    std::map<QChar, QWidget*> targets;
    const auto add = [&targets](const QString& caption, QWidget* target, const QWidget* holder) {
        const QChar letter = Mnemonic(caption);
        if (letter.isNull())
            return;
        const bool unique = targets.emplace(letter, target).second;
        EXPECT_TRUE(unique) << "Alt+" << QString(letter).toStdString() << " twice, "
                            << holder->objectName().toStdString() << " \"" << caption.toStdString() << "\"";
    };
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        add(label->text(), label->buddy(), label);
        if (!Mnemonic(label->text()).isNull()) {
            EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        }
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        add(button->text(), button, button);
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
        add(group->title(), group, group);
    return targets;
}

// Alt with each letter whose field is a text or choice field (a button's would act) moves there.
void ExpectEachLabelMovesToItsField(QWidget& dialog)
{
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    int fields = 0;
    for (const auto& [letter, target] : Mnemonics(dialog)) {
        if (!target || qobject_cast<QAbstractButton*>(target) || !target->isEnabled())
            continue;
        ++fields;
        QWidget* field = target;
        while (field->focusProxy())
            field = field->focusProxy();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog,
                        static_cast<Qt::Key>(Qt::Key_A + (letter.unicode() - u'a')), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), field) << "Alt+" << QString(letter).toStdString();
    }
    EXPECT_GT(fields, 0);
}

class DialogKeys : public testing::Test {
protected:
    TempDir dir;
    ScopedConfigHome home {dir.File("config")};
    ScopedDataHome data {dir.File("data")};
    TRecordingNotifier notifier;
};

TEST_F(DialogKeys, OptionsEachMnemonicIsItsOwnAndMovesToItsField)
{
    for (const TDeliveryProtocol protocol : {TDeliveryProtocol::Ftp, TDeliveryProtocol::Sftp}) {
        SCOPED_TRACE(protocol == TDeliveryProtocol::Ftp ? "FTP" : "SFTP");
        TSshLogin ssh;
        ssh.protocol = protocol;
        ssh.hostKeyPin = "SHA256:abc";
        TDeliveryOptionsDialog dialog({}, TServerTrust(tmRequired, "AB:CD"), ssh);
        ExpectEachLabelMovesToItsField(dialog);
    }
}

TEST_F(DialogKeys, HistoryEachMnemonicIsItsOwnAndMovesToItsField)
{
    THistoryWindow history(dir.File("data/remessor/entregas.db"), notifier);
    ExpectEachLabelMovesToItsField(history);
}

TEST_F(DialogKeys, CertificateQuestionEachMnemonicIsItsOwn)
{
    TIdCertificateInfo certificate;
    certificate.Subject = "CN=ftp.exemplo.com.br";
    certificate.Issuer = "CN=ftp.exemplo.com.br";
    certificate.Fingerprint = "AB:CD";
    TCertificateDialog dialog("ftp.exemplo.com.br:21", certificate, "");
    EXPECT_GE(Mnemonics(dialog).size(), 2u);
}

}  // namespace
