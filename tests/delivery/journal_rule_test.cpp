// The journal rule of the window and the service: a damaged journal set aside once and a new one
// started, a journal that cannot be opened, and somente_novos without a journal.

#include "common/IdException.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/session/JournalRule.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const TDeliveryKey kKey {"ftp.exemplo.com.br:21", "remessa", "/notas/1-nfe.xml"};

// Every name in the folder that starts with `prefix`.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A journal with one delivered file, closed (its log folded in).
void WriteJournal(const std::string& path)
{
    TDeliveryJournal journal(path);
    int64_t attempt = 0;
    journal.Begin(kKey, "/local/1-nfe.xml", {10, 1}, false, attempt);
    journal.Finish(attempt, true, "", "");
}

// Overwrites `count` bytes of the file from `offset` with a pattern that no page of SQLite holds.
void Scribble(const std::string& path, std::streamoff offset, size_t count)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file << std::string(count, '\x5a');
}

// A new journal takes files, records them and keeps them.
void ExpectWorking(TDeliveryJournal& journal)
{
    int64_t attempt = 0;
    ASSERT_EQ(journal.Begin(kKey, "/local/1-nfe.xml", {10, 1}, true, attempt), TBeginResult::Begun);
    journal.Finish(attempt, true, "", "");
    EXPECT_TRUE(journal.DeliveredUnchanged(kKey, {10, 1}));
}

std::string SetAsideMessage(const std::string& damage, const std::string& aside)
{
    return "O registro de entregas estava danificado (" + damage + ") e foi guardado como " + aside +
           "; um registro novo foi iniciado. Com a opção somente novos, os arquivos registrados apenas no antigo "
           "podem ser enviados mais uma vez.";
}

TEST(JournalRule, DamagedJournalIsSetAsideAndANewOneStartedWithOneMessage)
{
    const struct {
        const char* what;
        std::function<void(const std::string& path)> damage;
        const char* sqliteText;
    } cases[] = {
        {"garbage", [](const std::string& path) { std::ofstream(path) << std::string(20000, 'x'); },
         "file is not a database"},
        {"zeros", [](const std::string& path) { std::ofstream(path) << std::string(8192, '\0'); },
         "file is not a database"},
        // The header stands, the page of table names after it does not.
        {"its schema scribbled over",
         [](const std::string& path) {
             WriteJournal(path);
             Scribble(path, 100, 3000);
         },
         "database disk image is malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.File("remessor");
        const std::string path = folder + "/entregas.sqlite";
        fs::create_directory(folder);
        c.damage(path);
        const std::string damaged = TempDir::Read(path);
        TJournalRule journals(path);

        const TJournalForBatch first = journals.ForBatch();

        ASSERT_NE(first.journal, nullptr) << ReasonLine(first.unavailable.value_or(TFailureText {}));
        EXPECT_FALSE(first.unavailable);
        const std::vector<std::string> aside = NamesStartingWith(folder, "entregas.danificado-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].size(), std::string("entregas.danificado-2026-12-16-150412.sqlite").size()) << aside[0];
        EXPECT_EQ(first.setAside, SetAsideMessage(c.sqliteText, folder + "/" + aside[0]));
        EXPECT_TRUE(TempDir::Read(folder + "/" + aside[0]) == damaged);
        ExpectWorking(*first.journal);

        // Said once: the next batch goes on with the new journal.
        const TJournalForBatch second = journals.ForBatch();
        EXPECT_EQ(second.journal, first.journal);
        EXPECT_EQ(second.setAside, "");
        EXPECT_EQ(NamesStartingWith(folder, "entregas.danificado-").size(), 1u);
    }
}

// Damage that the opening did not meet (a page of rows, not of names) shows in the statement that
// reads it; the next batch sets the journal aside then.
TEST(JournalRule, DamageMetByAStatementSetsTheJournalAsideAtTheNextBatch)
{
    TempDir dir;
    const std::string path = dir.File("entregas.sqlite");
    WriteJournal(path);
    Scribble(path, 4096, 4096);  // the second page: the first table's rows
    TJournalRule journals(path);
    const TJournalForBatch first = journals.ForBatch();
    ASSERT_NE(first.journal, nullptr) << ReasonLine(first.unavailable.value_or(TFailureText {}));
    EXPECT_EQ(first.setAside, "");

    EXPECT_THROW(first.journal->Rows(), EDeliveryJournalDamaged);
    EXPECT_THROW(first.journal->Rows(), EDeliveryJournalDamaged);

    const TJournalForBatch next = journals.ForBatch();
    ASSERT_NE(next.journal, nullptr) << ReasonLine(next.unavailable.value_or(TFailureText {}));
    const std::vector<std::string> aside = NamesStartingWith(dir.Path(), "entregas.danificado-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(next.setAside, SetAsideMessage("database disk image is malformed", dir.File(aside[0])));
    EXPECT_TRUE(next.journal->Rows().empty());
    ExpectWorking(*next.journal);
}

// Neither guessed from other failures nor set aside for them: a journal that cannot be opened is
// unavailable, the files go unrecorded (or nothing goes, with somente_novos), and the next batch
// tries again.
TEST(JournalRule, JournalThatCannotBeOpenedIsUnavailableUntilItCanBe)
{
    TempDir dir;
    dir.Write("dados", "a file where the journal's folder would go");
    const std::string path = dir.File("dados/remessor/entregas.sqlite");
    const TFailureText reason {"não é uma pasta", "mkdir " + dir.File("dados/remessor") + ": Not a directory"};
    TJournalRule journals(path);

    const TJournalForBatch blocked = journals.ForBatch();

    EXPECT_EQ(blocked.journal, nullptr);
    EXPECT_EQ(blocked.unavailable, reason);
    EXPECT_EQ(blocked.setAside, "");
    EXPECT_NO_THROW(RequireJournalForOnlyNew(blocked, false));
    try {
        RequireJournalForOnlyNew(blocked, true);
        ADD_FAILURE() << "somente_novos went on without a journal";
    } catch (const EIdException& refusal) {
        EXPECT_EQ(refusal.Message(), "Registro de entregas indisponível (" + ReasonLine(reason) +
                                         "): sem ele não se sabe o que é novo, e nada foi enviado.");
    }
    EXPECT_EQ(SentUnrecordedText(*blocked.unavailable),
              "Registro de entregas indisponível (" + reason.reason + "): os arquivos foram enviados sem registro.");
    EXPECT_EQ(NamesStartingWith(dir.Path(), "dados").size(), 1u);  // nothing set aside

    fs::remove(dir.File("dados"));
    const TJournalForBatch opened = journals.ForBatch();
    ASSERT_NE(opened.journal, nullptr) << ReasonLine(opened.unavailable.value_or(TFailureText {}));
    EXPECT_FALSE(opened.unavailable);
    EXPECT_NO_THROW(RequireJournalForOnlyNew(opened, true));
}

}  // namespace
