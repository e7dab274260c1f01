/*
 * Keeps one delivery journal open across batches and decides what happens when it is damaged or
 * cannot be opened. ForBatch turns failures into fields of its result instead of throwing; the two
 * Require functions then refuse the batches that cannot do without a journal. opened_ remembers
 * which file the open journal belongs to, so that only that file is set aside.
 */
#include "delivery/session/JournalRule.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "delivery/failure/OperatorText.h"

#include <ctime>

namespace {

constexpr const char* kNothingNewWithoutJournal =
    "Registro de entregas indisponível (%s): sem ele não se sabe o que é novo, e nada foi enviado.";
constexpr const char* kNothingPutAwayWithoutJournal =
    "Registro de entregas indisponível (%s): sem ele nenhum arquivo enviado pode ser movido ou apagado, e nada foi "
    "enviado.";
constexpr const char* kSentUnrecorded = "Registro de entregas indisponível (%s): os arquivos foram enviados sem registro.";
constexpr const char* kSetAside =
    "O registro de entregas estava danificado (%s) e foi guardado como %s; um registro novo foi iniciado. "
    "Com a opção somente novos, os arquivos registrados apenas no antigo podem ser enviados mais uma vez.";

// SQLite's words of a journal's error, without the file's name that the message starts with.
std::string WithoutPath(const std::string& message, const std::string& path)
{
    const std::string prefix = path + ": ";
    // With path "j.db", "j.db: malformed" becomes "malformed"; a message without that start, or
    // shorter than it, comes back whole.
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

TJournalRule::TJournalRule(std::string path, TJournalOptions options) : path_(std::move(path)), options_(options) {}

TJournalRule::~TJournalRule() = default;

TJournalForBatch TJournalRule::ForBatch()
{
    TJournalForBatch batch;
    try {
        // Damage met while an earlier batch used the journal shows up here, before the next batch
        // relies on it.
        if (journal_ && !journal_->Damage().empty()) {
            const std::string damage = journal_->Damage();
            // Closed before its file is set aside; the damage text is taken first because the
            // journal cannot be asked afterwards.
            journal_.reset();
            SetAside(opened_, damage, batch);
        }
        if (!journal_)
            Open(batch);
    } catch (const std::exception& failure) {
        batch.unavailable = DescribeFailure(failure);
    }
    // The rule keeps ownership: the pointer holds only until a later ForBatch replaces the journal
    // or the rule is destroyed.
    batch.journal = journal_.get();
    return batch;
}

void TJournalRule::Open(TJournalForBatch& batch)
{
    // Taken before opening, so that SetAside can tell whether the path still holds the file that
    // proved damaged.
    const TJournalFileId found = JournalFileId(path_);
    try {
        OpenJournal();
    } catch (const EDeliveryJournalDamaged& damage) {
        SetAside(found, WithoutPath(damage.Message(), path_), batch);
        // The new file; should it fail too, the journal is unavailable for this batch.
        OpenJournal();
    }
}

void TJournalRule::OpenJournal()
{
    journal_ = std::make_unique<TDeliveryJournal>(path_, options_);
    opened_ = JournalFileId(path_);
}

void TJournalRule::SetAside(const TJournalFileId& found, const std::string& damage, TJournalForBatch& batch)
{
    // If the path holds another file by now, someone else has already replaced the damaged one;
    // moving it would put a good journal away. The caller then opens what is there.
    if (!found.exists || JournalFileId(path_) != found)
        return;
    const std::string aside = SetAsideJournal(path_, std::time(nullptr));
    batch.setAside = Format(kSetAside, damage, aside);
}

void RequireJournalForOnlyNew(const TJournalForBatch& journal, bool onlyNew)
{
    // Reading unavailable is valid here: ForBatch leaves the journal null only after a failure,
    // which fills it.
    if (onlyNew && !journal.journal)
        throw EIdException(Format(kNothingNewWithoutJournal, ReasonLine(*journal.unavailable)));
}

void RequireJournalForPutAway(const TJournalForBatch& journal, TAfterDelivery after)
{
    // Keep passes without a journal, since the local files stay where they are.
    if (after != TAfterDelivery::Keep && !journal.journal)
        throw EIdException(Format(kNothingPutAwayWithoutJournal, ReasonLine(*journal.unavailable)));
}

std::string SentUnrecordedText(const TFailureText& failure)
{
    return Format(kSentUnrecorded, failure.reason);
}
