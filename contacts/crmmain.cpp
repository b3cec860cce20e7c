/*
 * Runs the contact search window: a search edit, two exclusive source buttons and a grid bound
 * through a TDataSetModel to one of Data's two data sources. Typing locates a contact by name in
 * the current source. F1 to F4 or a cell click hand a cleaned number to the dialer and close the
 * window, and F5 starts the mail program. Closing closes both sources, stores the window's bounds
 * in the registry, notifies the dialer and clears fcrm. Data must exist before a window is shown,
 * since every handler dereferences it; ShowContactWindow sets PrivateSource and the grid's source
 * before show() so that FormShow opens the matching source.
 */
#include "contacts/crmmain.h"

#include "contacts/daten.h"
#include "contacts/dialerlink.h"
#include "contacts/vcard.h"
#include "numbers/numberrules.h"
#include "platform/app/application.h"
#include "platform/app/dialogs.h"
#include "platform/app/windowplace.h"
#include "platform/core/programfolder.h"
#include "platform/data/datasetmodel.h"
#include "platform/registry/registry.h"
#include "tools/mtools.h"
#include "tools/registrystore.h"

#include <QButtonGroup>
#include <algorithm>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace contacts {

// Set by the dialer; every use here checks it for nullptr first.
IDialerWindow *FQuorvimain = nullptr;
// Cleared unconditionally by FormClose, and by the destructor only when it still points at the
// window being destroyed.
Tfcrm *fcrm = nullptr;

namespace {

// FormCreate applies the stored bounds only when all four of these registry values exist.
const char *const kBoundNames[] = {"crm_Leftposition", "crm_Topposition", "crm_width", "crm_height"};
const QString kCrmCaption = QStringLiteral("CRM Kontakte");
const QString kPrivateCaption = QStringLiteral("private Kontakte");

// The column order matches the key captions: F1 to F4 are the four number columns and F5 is the
// mail column. The company column has an empty caption. The list is built once and shared by the
// model and the width loop.
const QList<platform::TGridColumn> &GridColumns()
{
    static const QList<platform::TGridColumn> columns{
        {QStringLiteral("fullName"), QStringLiteral("Name"), 150},
        {QStringLiteral("telephone1"), QStringLiteral("Telefon 1 (F1)"), 120},
        {QStringLiteral("mobilephone"), QStringLiteral("Mobiltelefon (F2)"), 120},
        {QStringLiteral("telephone2"), QStringLiteral("Telefon 2 (F3)"), 120},
        {QStringLiteral("telephone3"), QStringLiteral("Telefon 3 (F4)"), 120},
        {QStringLiteral("Firma"), QString(), 200},
        {QStringLiteral("emailaddress1"), QStringLiteral("Email - Adresse (F5)"), 200},
    };
    return columns;
}

// The fields that F1 to F4 take, by key.
QString NumberField(int key)
{
    switch (key) {
    case Qt::Key_F1: return QStringLiteral("telephone1");
    case Qt::Key_F2: return QStringLiteral("mobilephone");
    case Qt::Key_F3: return QStringLiteral("telephone2");
    case Qt::Key_F4: return QStringLiteral("telephone3");
    default: return QString();
    }
}

} // namespace

Tfcrm::Tfcrm(DesignButton pressed)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fcrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kCrmCaption);
    // Bounds are the outer bounds, frame included, as stored and restored.
    platform::SetOuterBounds(this, QRect(254, 82, 926, 640));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(31);
    Label1 = new QLabel(QStringLiteral("Name?"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    suche = new QLineEdit(Panel1);
    suche->setObjectName(QStringLiteral("suche"));
    btc = new QToolButton(Panel1);
    btc->setObjectName(QStringLiteral("btc"));
    btc->setText(QStringLiteral("CRM"));
    btc->setCheckable(true);
    bta = new QToolButton(Panel1);
    bta->setObjectName(QStringLiteral("bta"));
    bta->setText(QStringLiteral("privat"));
    bta->setCheckable(true);
    // Exclusive, so checking one source button unchecks the other; the clicked handlers switch the
    // source itself.
    m_sourceButtons = new QButtonGroup(this);
    m_sourceButtons->setExclusive(true);
    m_sourceButtons->addButton(btc);
    m_sourceButtons->addButton(bta);
    (pressed == DesignButton::Crm ? btc : bta)->setChecked(true);

    auto *panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(4, 2, 4, 2);
    panelLayout->addWidget(Label1);
    panelLayout->addWidget(suche, 1);
    panelLayout->addWidget(btc);
    panelLayout->addWidget(bta);

    teltab = new QTableView(this);
    teltab->setObjectName(QStringLiteral("teltab"));
    teltab->setEditTriggers(QAbstractItemView::NoEditTriggers);
    teltab->setSelectionMode(QAbstractItemView::SingleSelection);
    teltab->setSelectionBehavior(QAbstractItemView::SelectItems);
    teltab->setShowGrid(true);
    teltab->setTabKeyNavigation(true);
    teltab->setWordWrap(false);
    teltab->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    teltab->horizontalHeader()->setHighlightSections(false);
    teltab->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 4 pixels, and rows cannot be resized.
    teltab->verticalHeader()->setDefaultSectionSize(teltab->fontMetrics().height() + 4);
    teltab->verticalHeader()->setMinimumWidth(14);
    // The selection stays visible when the search edit has the focus.
    QPalette palette = teltab->palette();
    // Copying the Active highlight brushes into the Inactive group keeps the current row marked
    // while the search edit has the focus.
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    teltab->setPalette(palette);

    m_model = new platform::TDataSetModel(this);
    m_model->SetColumns(GridColumns());
    teltab->setModel(m_model);
    m_model->AttachSelection(teltab->selectionModel());
    // The widths are set after setModel because the header has no sections before a model gives it
    // columns.
    for (int i = 0; i < GridColumns().size(); ++i)
        teltab->setColumnWidth(i, GridColumns().at(i).width);
    // At construction the grid shows the CRM source, or no source while Data does not exist;
    // ShowContactWindow replaces it with the chosen one.
    SetDataSource(Data ? &Data->CRMSource : nullptr);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    alsVisitenkarteexportieren1 = PopupMenu1->addAction(QStringLiteral("als &Visitenkarte exportieren"));
    alsVisitenkarteexportieren1->setObjectName(QStringLiteral("alsVisitenkarteexportieren1"));
    // A right click emits customContextMenuRequested, which is routed to ShowPopup.
    teltab->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(teltab, 1);

    // textEdited fires only for user edits, so setting the text from code starts no search.
    connect(suche, &QLineEdit::textEdited, this, platform::Guarded([this](const QString &) { sucheChange(); }));
    connect(btc, &QToolButton::clicked, this, platform::Guarded([this](bool) { btcClick(); }));
    connect(bta, &QToolButton::clicked, this, platform::Guarded([this](bool) { btaClick(); }));
    connect(teltab, &QTableView::clicked, this,
            platform::Guarded([this](const QModelIndex &index) { teltabCellClick(index); }));
    connect(teltab, &QWidget::customContextMenuRequested, this,
            platform::Guarded([this](const QPoint &pos) { ShowPopup(pos); }));
    connect(alsVisitenkarteexportieren1, &QAction::triggered, this,
            platform::Guarded([this](bool) { alsVisitenkarteexportieren1Click(); }));
    // Key presses in the edit and in the grid both pass through eventFilter first.
    suche->installEventFilter(this);
    teltab->installEventFilter(this);
    suche->setFocus();

    // Runs last, once every widget exists, so that restored bounds replace the designed ones.
    platform::RunGuarded([this] { FormCreate(); });
}

Tfcrm::~Tfcrm()
{
    // A window destroyed without closing (program end) leaves no dangling reference.
    if (fcrm == this)
        fcrm = nullptr;
}

void Tfcrm::SetDataSource(platform::TDataSource *source)
{
    m_model->SetDataSource(source);
}

platform::TDataSource *Tfcrm::DataSource() const
{
    return m_model->DataSource();
}

// A left value of -1 marks bounds as not read. A stored negative left, as a maximised window
// leaves it (for example -8), also keeps the designed bounds.
void Tfcrm::FormCreate()
{
    int left = -1;
    int top = 0;
    int width = 0;
    int height = 0;
    platform::TRegistry reg;
    // If the key cannot be opened, nothing is read and the designed bounds stay.
    if (Mtools::OpenKeyForReading(reg)) {
        // Bounds that were never stored leave the designed ones, as a missing
        // key does; a value of another type is still an error.
        if (std::all_of(std::begin(kBoundNames), std::end(kBoundNames),
                        [&reg](const char *name) { return reg.ValueExists(QString::fromLatin1(name)); })) {
            left = reg.ReadInteger(QStringLiteral("crm_Leftposition"));
            top = reg.ReadInteger(QStringLiteral("crm_Topposition"));
            width = reg.ReadInteger(QStringLiteral("crm_width"));
            height = reg.ReadInteger(QStringLiteral("crm_height"));
        }
        reg.CloseKey();
    }
    // Bounds that no screen shows now (stored on a larger desktop) are
    // brought onto the nearest screen.
    if (left >= 0)
        platform::SetOuterBounds(this, platform::VisibleBounds(QRect(left, top, width, height)));
}

// Opens the source chosen by PrivateSource. For the private source it also checks "privat",
// whatever button the design pressed.
void Tfcrm::FormShow()
{
    Data->OpenContacts(PrivateSource);
    if (PrivateSource)
        bta->setChecked(true);
}

// Runs in this order: close the sources, store the bounds, tell the dialer, clear fcrm. If an
// earlier step throws, the later steps are skipped and closeEvent keeps the window open.
void Tfcrm::FormClose(QObject *Sender)
{
    Data->CloseContacts();
    // A maximised window's border lies outside the screen, 8 pixels each
    // side, as the stored bounds have always shown it: its left edge is
    // negative, so the next window takes the designed bounds.
    constexpr int kMaximisedBorder = 8;
    QRect bounds = frameGeometry();
    // For example, a maximised frame at (0, 0, 1920, 1050) is stored as (-8, -8, 1936, 1066).
    if (isMaximized())
        bounds.adjust(-kMaximisedBorder, -kMaximisedBorder, kMaximisedBorder, kMaximisedBorder);
    // A store that cannot be written is passed over without a word; a write
    // that fails (the store's lock held elsewhere too long) keeps the window
    // open, so that it can be closed again.
    Mtools::StoreValuesOrFail({{QStringLiteral("crm_Leftposition"), bounds.x()},
                         {QStringLiteral("crm_Topposition"), bounds.y()},
                         {QStringLiteral("crm_width"), bounds.width()},
                         {QStringLiteral("crm_height"), bounds.height()}});
    // The window frees itself once the closing event is done (WA_DeleteOnClose).
    if (FQuorvimain)
        FQuorvimain->NummerChange(Sender);
    fcrm = nullptr;
}

// The search is case-insensitive and matches the beginning of the name; the located row becomes
// the current row that the grid shows.
void Tfcrm::sucheChange()
{
    platform::TDataSet &dataSet = PrivateSource ? Data->ACCtelefonliste : Data->telefonliste;
    dataSet.Locate(PrivateSource ? QStringLiteral("fullName") : QStringLiteral("fullname"), suche->text(),
                   platform::loCaseInsensitive | platform::loPartialKey);
}

// Runs for every key press in the edit or the grid. Up and Down move the current row of the active
// dataset. F1 to F4 read that row's number field, and F5 opens a mailto: address for it. Only a
// non-empty raw number is cleaned and taken.
void Tfcrm::sucheKeyDown(QObject *, int Key)
{
    platform::TDataSet &dataSet = PrivateSource ? Data->ACCtelefonliste : Data->telefonliste;
    QString value;
    switch (Key) {
    case Qt::Key_Up:
        dataSet.Prior();
        break;
    case Qt::Key_Down:
        dataSet.Next();
        break;
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
        value = dataSet.FieldByName(NumberField(Key)).AsString();
        break;
    case Qt::Key_F5:
        Mtools::RunProgram(QStringLiteral("mailto:")
                           + dataSet.FieldByName(QStringLiteral("emailaddress1")).AsString());
        break;
    default:
        break;
    }
    if (!value.isEmpty())
        TakeNumber(numbers::PbxDialNumber(value));
}

// Any column's cell text is cleaned, the name column's included; a click that yields no dial
// number leaves the window open.
void Tfcrm::teltabCellClick(const QModelIndex &index)
{
    const QString cleaned = numbers::PbxDialNumber(m_model->CellText(index));
    if (!cleaned.isEmpty())
        TakeNumber(cleaned);
}

// SetNummerText runs no change handler. The close() that follows reaches FormClose, which calls
// NummerChange, so the dialer's handler runs once with the new text.
void Tfcrm::TakeNumber(const QString &cleaned)
{
    if (FQuorvimain)
        FQuorvimain->SetNummerText(cleaned);
    close();
}

void Tfcrm::btcClick()
{
    SwitchSource(false, kCrmCaption);
}

void Tfcrm::btaClick()
{
    SwitchSource(true, kPrivateCaption);
}

// PrivateSource is set first because OpenContacts reads it to pick the source to open.
void Tfcrm::SwitchSource(bool privateSource, const QString &caption)
{
    PrivateSource = privateSource;
    SetDataSource(privateSource ? &Data->ACCsource : &Data->CRMSource);
    Data->OpenContacts(PrivateSource);
    setWindowTitle(caption);
}

// Only the CRM source can be exported; for the private source the menu item does nothing. The card
// takes the current row of the CRM query, and an empty file name means the dialog was cancelled.
void Tfcrm::alsVisitenkarteexportieren1Click()
{
    if (PrivateSource)
        return;
    const QString fileName = platform::PromptSaveFile(
        this, ProposedVCardFileName(Data->telefonlistefullName.AsString()), QStringLiteral("Visitenkarte|*.vcf"),
        QStringLiteral(".vcf"));
    if (fileName.isEmpty())
        return;
    const TVCardContact contact{Data->telefonlistefullName.AsString(), Data->telefonlistetelephone1.AsString(),
                                Data->telefonlistemobilephone.AsString(), Data->telefonlistetelephone2.AsString(),
                                Data->telefonlisteemailaddress1.AsString()};
    // A file that cannot be created or written raises EInOutError out of this handler.
    WriteVCardFile(fileName, VCardBytes(contact));
}

// For a table view the requested position is in viewport coordinates, hence the mapping from the
// viewport. A right click below the last row leaves the current row unchanged.
void Tfcrm::ShowPopup(const QPoint &pos)
{
    // The row right-clicked is the contact exported.
    const QModelIndex index = teltab->indexAt(pos);
    if (index.isValid())
        teltab->setCurrentIndex(index);
    PopupMenu1->popup(teltab->viewport()->mapToGlobal(pos));
}

void Tfcrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows sent by the window system, such as restoring from minimised, do not reopen the source;
    // only show() from code does.
    if (!event->spontaneous())
        platform::RunGuarded([this] { FormShow(); });
}

void Tfcrm::closeEvent(QCloseEvent *event)
{
    // A failure (the sources cannot be closed) keeps the window open.
    if (platform::RunGuarded([this] { FormClose(this); }))
        event->accept();
    else
        event->ignore();
}

// Keys other than Up and Down still reach the edit or the grid after sucheKeyDown has handled
// them, so typing keeps working.
bool Tfcrm::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == suche || watched == teltab) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        platform::RunGuarded([&] { sucheKeyDown(watched, key); });
        // One key press moves one contact: the grid's own Up and Down
        // handling would move it once more.
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// fcrm is set before any other step. The static flag lasts for the whole run, so later windows
// never lend their menus. Setting the source after construction replaces the constructor's CRM
// default before show() triggers FormShow.
Tfcrm *ShowContactWindow(bool PrivateSource, const QString &caption, Tfcrm::DesignButton pressed)
{
    auto *window = new Tfcrm(pressed);
    fcrm = window;
    // Only the run's first window lends its menu to the dialer's number box.
    static bool lent = false;
    if (!lent && FQuorvimain) {
        lent = true;
        FQuorvimain->LendNumberBoxMenu(window->PopupMenu1);
    }
    if (!caption.isEmpty())
        window->setWindowTitle(caption);
    window->PrivateSource = PrivateSource;
    window->SetDataSource(PrivateSource ? &Data->ACCsource : &Data->CRMSource);
    window->show();
    return window;
}

// An empty folder means the program folder. A failing DataModuleCreate is handled by RunGuarded,
// and Data stays allocated with the settings read up to that point.
void CreateData(const QString &programFolder)
{
    Data = new TData(programFolder.isEmpty() ? platform::ProgramFolder() : programFolder);
    platform::RunGuarded([] { Data->DataModuleCreate(); });
}

} // namespace contacts
