#pragma once

#include "app/HintedDialog.h"
#include "delivery/journal/JournalTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class TDateEdit;
class TDeliveryJournal;
class TUserNotifier;

// "Histórico de entregas": the journal's attempts, newest first, narrowed by a text and a day, each
// with its outcome in words; the rows the filter lets through can be exported as CSV. It reads the
// journal through a connection of its own, beside any delivery under way.
class THistoryWindow : public THintedDialog {
    Q_OBJECT

public:
    // Asks where the CSV goes; an empty answer exports nothing.
    using ChooseFile = std::function<QString(QWidget* parent)>;

    // `chooseFile` empty: a save dialog.
    THistoryWindow(std::string journalPath, TUserNotifier& notifier, ChooseFile chooseFile = {},
                   QWidget* parent = nullptr);
    ~THistoryWindow() override;

    // The password now in use: masked wherever a row shows or exports it.
    void SetSecret(std::string secret);
    // Reads the rows again with the filter as it stands.
    void Refresh();
    // At most this many rows show; the export holds every row the filter lets through.
    static constexpr int kShownRows = 5000;

private:
    void CreateControls();
    TJournalFilter Filter() const;
    // The journal, opened now if it is not yet; null, with the reason shown, when it cannot be.
    TDeliveryJournal* Journal();
    void ShowRows(const std::vector<TJournalRow>& rows);
    void Export();

    std::string journalPath_;
    TUserNotifier& notifier_;
    ChooseFile chooseFile_;
    std::string secret_;
    std::unique_ptr<TDeliveryJournal> journal_;
    QTimer* typing_ = nullptr;

    QLineEdit* edtFiltro = nullptr;
    TDateEdit* dtedtDia = nullptr;
    QPushButton* btnAtualizar = nullptr;
    QTableWidget* tblEntregas = nullptr;
    QLabel* lblResumo = nullptr;
    QPushButton* btnExportar = nullptr;
    QPushButton* btnFechar = nullptr;
};
