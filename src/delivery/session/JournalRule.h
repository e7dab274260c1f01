#pragma once

// The journal rule of both programs, the window and the service, for every batch of files:
//
// - The journal is opened when a batch needs it, and again at the next batch after it could not be.
// - When it cannot be opened (its folder is a file, a read-only disk, ...) the files still go and
//   the report says that they went unrecorded; with somente_novos on nothing can tell what is new,
//   so nothing goes and the reason is reported.
// - A journal that SQLite finds damaged (at its opening or in any statement since) is set aside
//   under a dated name and a new one started, with one message that says so and what it means.
//
// A delivery that the server confirmed and whose record then fails is the delivery core's to
// report (delivered, not recorded). Only one thread uses an object of this class.
//
//     TJournalRule journals(TDeliveryJournal::DefaultPath());
//     const TJournalForBatch journal = journals.ForBatch();
//     if (!journal.setAside.empty()) tell(journal.setAside);
//     RequireJournalForOnlyNew(journal, options.onlyNew);          // throws: nothing goes
//     TDeliveryCore core(ftp, journal.journal, target, options);
//     ... send ...
//     if (journal.unavailable) tell(SentUnrecordedText(*journal.unavailable));

#include "common/AfterDelivery.h"
#include "delivery/failure/FailureText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/journal/JournalSetAside.h"

#include <memory>
#include <optional>
#include <string>

struct TJournalForBatch {
    TDeliveryJournal* journal = nullptr;  // null: the journal is unavailable, the files go unrecorded
    std::optional<TFailureText> unavailable;  // why it is unavailable; none when it is open
    std::string setAside;                 // the message, when a damaged journal was set aside just now
};

class TJournalRule {
public:
    explicit TJournalRule(std::string path, TJournalOptions options = {});
    ~TJournalRule();
    TJournalRule(const TJournalRule&) = delete;
    TJournalRule& operator=(const TJournalRule&) = delete;

    const std::string& Path() const { return path_; }

    // The journal for the next batch: opened now when it is not, a damaged one set aside first.
    TJournalForBatch ForBatch();

private:
    // Opens the journal into journal_; a damaged file is set aside (once) and a new one started.
    // Throws when it cannot be opened.
    void Open(TJournalForBatch& batch);
    void OpenJournal();
    // Puts the damaged file that was found at `found` out of the way, unless another program has
    // done so already; says so in the batch's message.
    void SetAside(const TJournalFileId& found, const std::string& damage, TJournalForBatch& batch);

    std::string path_;
    TJournalOptions options_;
    std::unique_ptr<TDeliveryJournal> journal_;
    TJournalFileId opened_;  // the file journal_ opened
};

// With somente_novos on, a batch without a journal sends nothing: throws EIdException "Registro de
// entregas indisponível (REASON (ORIGINAL)): sem ele não se sabe o que é novo, e nada foi enviado."
void RequireJournalForOnlyNew(const TJournalForBatch& journal, bool onlyNew);

// With apos_envio other than keep, a batch without a journal sends nothing either: a file may be
// moved or removed only once its delivery is recorded, and one left in the folder after an
// unrecorded delivery would go again at every batch. Throws EIdException "Registro de entregas
// indisponível (REASON (ORIGINAL)): sem ele nenhum arquivo enviado pode ser movido ou apagado, e
// nada foi enviado."
void RequireJournalForPutAway(const TJournalForBatch& journal, TAfterDelivery after);

// "Registro de entregas indisponível (REASON): os arquivos foram enviados sem registro."
std::string SentUnrecordedText(const TFailureText& failure);
