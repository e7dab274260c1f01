/*
 * Shows the delivery attempts of a journal in a table, narrowed by a text and a day, and exports
 * them as CSV. Every change of the filter ends in Refresh, which gets the journal from Journal,
 * the criteria from Filter and hands the rows to ShowRows. Export takes the same journal and
 * criteria but reads the rows anew instead of copying the table. The constructor only builds and
 * connects the controls, so the table stays empty until a first Refresh.
 */
#include "app/HistoryWindow.h"

#include "app/DateEdit.h"
#include "app/Hint.h"
#include "app/TextBytes.h"
#include "delivery/control/UnattendedFailures.h"
#include "app/UserNotifier.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/journal/JournalCsv.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Export fills in the path of the chosen file.
constexpr const char* kExportFailed = "Não foi possível exportar para %s";

// Milliseconds of quiet typing in the filter before the rows are read again.
constexpr int kTypingPause = 300;

// The reason of a failure stands beside its outcome; what identifies the file goes further right.
const char* const kColumns[] = {"Início",   "Resultado", "Arquivo remoto", "Tamanho",       "Resposta do servidor",
                                "Fim",      "Servidor",  "Usuário",        "Arquivo local", "SHA-256"};
// Counts from 0 in kColumns and in Cells alike; it must move with "Tamanho" when columns are added
// or reordered.
constexpr int kSizeColumn = 3;

// Returns an empty string when the operator cancels, which Export takes as nothing to do.
QString DefaultChooseFile(QWidget* parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar histórico de entregas"),
                                        QDir::home().filePath(QStringLiteral("entregas.csv")),
                                        QStringLiteral("Planilha CSV (*.csv)"));
}

// One text per column, in the order of kColumns: ShowRows places them by position alone, so a cell
// added here needs its heading there.
std::vector<QString> Cells(const TJournalRow& row)
{
    return {Text(LocalTimeText(row.startedNs)),
            Text(OutcomeText(row.outcome)),
            ReadableName(row.remoteName),
            QLocale().toString(static_cast<qlonglong>(row.size)),
            Text(OneLine(row.reply)),
            Text(LocalTimeText(row.endedNs)),
            Text(row.server),
            Text(row.user),
            ReadableName(row.localPath),
            Text(row.sha256)};
}

}  // namespace

// An empty `chooseFile` falls back to the save dialog; a caller can pass its own function to
// supply the path without that dialog.
THistoryWindow::THistoryWindow(std::string journalPath, TUserNotifier& notifier, ChooseFile chooseFile,
                               QWidget* parent)
    : THintedDialog(parent),
      journalPath_(std::move(journalPath)),
      notifier_(notifier),
      chooseFile_(chooseFile ? std::move(chooseFile) : ChooseFile(DefaultChooseFile))
{
    setObjectName(QStringLiteral("HistoricoEntregas"));
    setWindowTitle(QStringLiteral("Histórico de entregas"));
    // A window of its own beside the main one, not a box in front of it.
    setWindowFlag(Qt::Window);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 480);
    // Must come before the connections below, which use the controls it creates.
    CreateControls();

    // Each change of the text starts this timer over, so three letters typed 100 ms apart cost one
    // reading, 300 ms after the last. The day and the button refresh without that pause.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(kTypingPause);
    connect(typing_, &QTimer::timeout, this, &THistoryWindow::Refresh);
    connect(edtFiltro, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    connect(dtedtDia, &TDateEdit::TextChanged, this, &THistoryWindow::Refresh);
    connect(btnAtualizar, &QPushButton::clicked, this, &THistoryWindow::Refresh);
    connect(btnExportar, &QPushButton::clicked, this, &THistoryWindow::Export);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::reject);
}

THistoryWindow::~THistoryWindow() = default;

void THistoryWindow::CreateControls()
{
    auto* filterLabel = new QLabel(QStringLiteral("&Filtrar:"), this);
    edtFiltro = new QLineEdit(this);
    edtFiltro->setObjectName(QStringLiteral("edtFiltro"));
    edtFiltro->setClearButtonEnabled(true);
    filterLabel->setBuddy(edtFiltro);
    SetHint(edtFiltro, QStringLiteral("Mostrar só as entregas cujo arquivo, servidor, usuário ou resposta têm este "
                                      "texto"));
    auto* dayLabel = new QLabel(QStringLiteral("&Dia:"), this);
    dtedtDia = new TDateEdit(this);
    dtedtDia->setObjectName(QStringLiteral("dtedtDia"));
    dtedtDia->setFixedWidth(121);
    dayLabel->setBuddy(dtedtDia);
    SetHint(dtedtDia, QStringLiteral("Mostrar só as entregas começadas neste dia; vazio: todos os dias"));
    btnAtualizar = new QPushButton(QStringLiteral("&Atualizar"), this);
    btnAtualizar->setObjectName(QStringLiteral("btnAtualizar"));
    // Enter in the filter presses this button and so skips the typing pause. The other two buttons
    // have autoDefault off, or they would take over as default while they hold the focus.
    btnAtualizar->setDefault(true);
    SetHint(btnAtualizar, QStringLiteral("Ler o registro de entregas de novo"));

    tblEntregas = new QTableWidget(0, static_cast<int>(std::size(kColumns)), this);
    tblEntregas->setObjectName(QStringLiteral("tblEntregas"));
    QStringList headers;
    for (const char* column : kColumns)
        headers << QString::fromUtf8(column);
    tblEntregas->setHorizontalHeaderLabels(headers);
    tblEntregas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblEntregas->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves on to the next control instead of walking through the cells; the arrow keys still
    // do that.
    tblEntregas->setTabKeyNavigation(false);
    tblEntregas->verticalHeader()->hide();
    tblEntregas->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblEntregas->horizontalHeader()->setStretchLastSection(true);
    SetHint(tblEntregas, QStringLiteral("Cada tentativa de entrega, a mais recente primeiro"));

    lblResumo = new QLabel(this);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    btnExportar = new QPushButton(QStringLiteral("&Exportar CSV..."), this);
    btnExportar->setObjectName(QStringLiteral("btnExportar"));
    btnExportar->setAutoDefault(false);
    SetHint(btnExportar, QStringLiteral("Gravar as entregas filtradas numa planilha CSV"));
    btnFechar = new QPushButton(QStringLiteral("Fe&char"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setAutoDefault(false);
    SetHint(btnFechar, QStringLiteral("Fechar o histórico (Esc)"));

    auto* filter = new QHBoxLayout;
    filter->addWidget(filterLabel);
    filter->addWidget(edtFiltro, 1);
    filter->addWidget(dayLabel);
    filter->addWidget(dtedtDia);
    filter->addWidget(btnAtualizar);
    auto* foot = new QHBoxLayout;
    foot->addWidget(lblResumo, 1);
    foot->addWidget(btnExportar);
    foot->addWidget(btnFechar);
    auto* content = new QVBoxLayout;
    content->addLayout(filter);
    content->addWidget(tblEntregas, 1);
    content->addLayout(foot);
    SetContent(content);

    // Each call puts its second control right after its first, so the calls run in the order of
    // the chain: filter row, table, foot. The day field takes the focus through its proxy, hence
    // the proxy is what gets linked.
    setTabOrder(edtFiltro, dtedtDia->focusProxy());
    setTabOrder(dtedtDia->focusProxy(), btnAtualizar);
    setTabOrder(btnAtualizar, tblEntregas);
    setTabOrder(tblEntregas, btnExportar);
    setTabOrder(btnExportar, btnFechar);
}

// Read from the controls at each call, so Refresh and Export apply the same criteria; only Refresh
// adds a limit.
TJournalFilter THistoryWindow::Filter() const
{
    TJournalFilter filter;
    filter.text = Bytes(edtFiltro->text().trimmed());
    // A day half typed, or no day at all, leaves every day in.
    if (const TDateTime day = dtedtDia->Date(); day != 0)
        filter.day = day;
    return filter;
}

// Opens the journal on first need and keeps it for later calls. After a failure journal_ stays
// null, so the next Refresh or Export tries again; the caller gets null and the reason already
// stands in lblResumo.
TDeliveryJournal* THistoryWindow::Journal()
{
    if (!journal_) {
        try {
            journal_ = std::make_unique<TDeliveryJournal>(journalPath_);
        } catch (const std::exception& error) {
            lblResumo->setText(QStringLiteral("Registro de entregas indisponível: ") +
                               Text(ReasonLine(DescribeFailure(error))));
        }
    }
    return journal_.get();
}

void THistoryWindow::Refresh()
{
    // A refresh by the button or the day also covers text just typed, so the reading still waiting
    // on the timer is dropped.
    typing_->stop();
    TDeliveryJournal* journal = Journal();
    if (!journal) {
        // Rows of an earlier reading must not stand under a message that says there is no journal.
        tblEntregas->setRowCount(0);
        return;
    }
    TJournalFilter filter = Filter();
    // The one row too many is never shown; it tells ShowRows that more exist. With kShownRows at
    // 500, 501 rows back mean the list was cut, while exactly 500 mean it is complete.
    filter.limit = kShownRows + 1;
    try {
        ShowRows(journal->Rows(filter));
    } catch (const std::exception& error) {
        tblEntregas->setRowCount(0);
        lblResumo->setText(QStringLiteral("Não foi possível ler o registro de entregas: ") +
                           Text(ReasonLine(DescribeFailure(error))));
    }
}

void THistoryWindow::ShowRows(const std::vector<TJournalRow>& rows)
{
    const int shown = std::min(static_cast<int>(rows.size()), kShownRows);
    // Painting waits until all cells are in and the columns are measured, so a refresh repaints
    // the table once.
    tblEntregas->setUpdatesEnabled(false);
    tblEntregas->setRowCount(shown);
    for (int row = 0; row < shown; ++row) {
        const std::vector<QString> cells = Cells(rows[static_cast<size_t>(row)]);
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            // The table owns the item from setItem on and deletes the one it replaces, so repeated
            // refreshes need no clearing first.
            auto* item = new QTableWidgetItem(cells[static_cast<size_t>(column)]);
            if (column == kSizeColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tblEntregas->setItem(row, column, item);
        }
    }
    // Runs at every refresh, so column widths the operator dragged are lost then.
    tblEntregas->resizeColumnsToContents();
    tblEntregas->setUpdatesEnabled(true);
    // Compares what was read, not what is shown, since `shown` is already capped at kShownRows.
    if (static_cast<int>(rows.size()) > kShownRows)
        lblResumo->setText(QStringLiteral("As %1 tentativas mais recentes; o filtro mostra menos.").arg(kShownRows));
    else
        lblResumo->setText(QStringLiteral("%1 tentativa(s) de entrega").arg(shown));
}

// Takes the filter as it stands now and without the limit of Refresh, so the file can hold more
// rows than the table, and follows text typed but not yet refreshed.
void THistoryWindow::Export()
{
    TDeliveryJournal* journal = Journal();
    if (!journal)
        return;
    const QString path = chooseFile_(this);
    if (path.isEmpty())
        return;
    const std::string file = FileNameBytes(path);
    // Tells the handler whether the file was opened here. If opening fails, a file already under
    // that name is left alone; once opened, its old content is gone and the remainder is removed.
    // By then the stream, local to the try block, has closed it.
    bool created = false;
    try {
        // Read before the file is opened, because opening truncates: a journal that cannot be read
        // leaves an earlier export intact.
        const std::vector<TJournalRow> rows = journal->Rows(Filter());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out)
            throw EWriteError(std::strerror(errno), std::string(), errno);
        created = true;
        // The mark by which spreadsheets know the text is UTF-8.
        out << "\xEF\xBB\xBF";
        WriteJournalCsv(out, rows);
        // Success goes to the status bar, where the next hint replaces it; a failure gets a report
        // through the notifier.
        HintBar()->showMessage(QStringLiteral("%1 linha(s) exportada(s) para %2").arg(rows.size()).arg(path));
    } catch (const std::exception& error) {
        // Half a table is no export.
        if (created)
            std::remove(file.c_str());
        const std::string message = OperatorMessage(Format(kExportFailed, file), DescribeFailure(error));
        notifier_.ShowErrorReport(ErrorReportText(message));
    }
}
