#include "crmlist/crmmain.h"

#include "platform/app/application.h"
#include "platform/data/datasetmodel.h"

#include <QAbstractItemDelegate>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace mirvola {

TForm1 *Form1 = nullptr;

namespace {

// Each column is titled with its field name; firstname and lastname are read
// but not shown.
const QList<platform::TGridColumn> &GridColumns()
{
    static const QList<platform::TGridColumn> columns{
        {QStringLiteral("fullName"), QString(), 150},
        {QStringLiteral("fax"), QString(), 120},
        {QStringLiteral("mobilephone"), QString(), 120},
        {QStringLiteral("telephone1"), QString(), 120},
        {QStringLiteral("telephone2"), QString(), 120},
        {QStringLiteral("telephone3"), QString(), 120},
        {QStringLiteral("emailaddress1"), QString(), 200},
        {QStringLiteral("parentcustomeridname"), QString(), 201},
    };
    return columns;
}

} // namespace

QString TForm1::Statement()
{
    return QStringList{
        QStringLiteral("select parentcustomeridname,fullName,firstname,lastname,emailaddress1,fax,mobilephone,"
                       "telephone1,telephone2,telephone3 "),
        QStringLiteral("from FilteredContact"),
        QStringLiteral("order by lastname,firstname"),
    }
        .join(QStringLiteral("\r\n"));
}

TForm1::TForm1(const QString &connectionString)
    : QWidget(nullptr),
      ADOConnection1(QStringLiteral("ADOConnection1"), platform::TConnection::Driver::Odbc),
      telefonliste(QStringLiteral("telefonliste"), &ADOConnection1),
      DataSource1(&telefonliste)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    resize(1200, 640);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Label1 = new QLabel(QStringLiteral("Name?"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    suche = new QLineEdit(Panel1);
    suche->setObjectName(QStringLiteral("suche"));
    suche->setFixedWidth(220);
    Label1->setBuddy(suche);
    auto *panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(6, 4, 6, 4);
    panelLayout->addWidget(Label1);
    panelLayout->addWidget(suche);
    panelLayout->addStretch(1);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->setWordWrap(false);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 4);
    DBGrid1->verticalHeader()->setMinimumWidth(14);

    m_model = new platform::TDataSetModel(this);
    m_model->SetColumns(GridColumns());
    m_model->SetEditable(true);
    // A refused post reaches the error box, as an error in any handler does.
    m_model->SetErrorHandler([](const std::exception &error) { platform::TApplication::HandleException(error); });
    DBGrid1->setModel(m_model);
    m_model->AttachSelection(DBGrid1->selectionModel());
    for (int i = 0; i < GridColumns().size(); ++i)
        DBGrid1->setColumnWidth(i, GridColumns().at(i).width);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(DBGrid1, 1);
    // The grid comes first in the tab order and has the focus at the start.
    setTabOrder(DBGrid1, suche);
    DBGrid1->setFocus();

    connect(suche, &QLineEdit::textEdited, this, platform::Guarded([this](const QString &) { sucheChange(suche); }));
    DBGrid1->installEventFilter(this);

    // Loading the window connects and reads every contact; a failure ends the
    // creation here.
    ADOConnection1.SetConnectionString(connectionString);
    telefonliste.SetSQL(Statement());
    telefonliste.SetUpdateTable(QStringLiteral("FilteredContact"));
    ADOConnection1.Open();
    telefonliste.Open();
    m_model->SetDataSource(&DataSource1);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::sucheChange(QObject *)
{
    // An edit in progress is posted (or dropped) first; its refusal is
    // reported and the search does not run.
    telefonliste.CheckBrowseMode();
    try {
        telefonliste.Locate(QStringLiteral("fullname"), suche->text(),
                            platform::loCaseInsensitive | platform::loPartialKey | platform::loKeyOrder);
    } catch (const platform::EDatabaseError &) {
        // A search that cannot be carried out moves nothing.
    }
}

void TForm1::CommitOpenEditor()
{
    // The grid has no index widgets of its own: a widget at the current cell is its editor.
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    if (QWidget *editor = DBGrid1->indexWidget(current)) {
        DBGrid1->itemDelegateForIndex(current)->setModelData(editor, m_model, current);
        // Taking the focus back closes the editor; its second commit changes nothing.
        DBGrid1->setFocus();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A changed row is posted before the program ends rather than lost; when
    // the database refuses it, the window stays open with the edit.
    CommitOpenEditor();
    if (!platform::RunGuarded([this] { telefonliste.CheckBrowseMode(); })) {
        event->ignore();
        return;
    }
    event->accept();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        bool handled = false;
        platform::RunGuarded([&] { handled = DBGrid1KeyDown(*static_cast<QKeyEvent *>(event)); });
        if (handled)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::DBGrid1KeyDown(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool editing = telefonliste.State() == platform::TDataSetState::dsEdit
                         || telefonliste.State() == platform::TDataSetState::dsInsert;
    // Escape drops the row's changes, a new row with them (in an open cell
    // editor it first drops the cell's text).
    if (key.key() == Qt::Key_Escape && editing) {
        telefonliste.Cancel();
        return true;
    }
    if (key.key() == Qt::Key_Insert && modifiers == Qt::NoModifier) {
        CommitOpenEditor();
        telefonliste.Insert();
        return true;
    }
    // Down from the last row appends one; a new row still empty stays the last.
    if (key.key() == Qt::Key_Down && modifiers == Qt::NoModifier
        && DBGrid1->currentIndex().row() == m_model->rowCount() - 1) {
        CommitOpenEditor();
        if (telefonliste.State() != platform::TDataSetState::dsInsert || telefonliste.Modified())
            telefonliste.Append();
        return true;
    }
    if (key.key() == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
        if (telefonliste.RecNo() >= 0 && platform::AskConfirmation(QStringLiteral("Datensatz löschen?")))
            telefonliste.Delete();
        return true;
    }
    return false;
}

} // namespace mirvola
