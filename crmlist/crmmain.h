#pragma once

#include "platform/data/query.h"

#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QTableView;

namespace platform {
class TDataSetModel;
}

namespace mirvola {

// The CRM contact list: every contact of the CRM's contact view in a grid,
// and a search field that moves to the first full name beginning with the
// text typed. The grid edits as data grids do: a changed row is posted to the
// database, Insert (or Down past the last row) adds a row, Ctrl+Delete
// deletes one after a question, Escape drops the row's changes.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Connects and opens the contacts; raises the database's error when either
    // fails, and no window exists then.
    explicit TForm1(const QString &connectionString);
    ~TForm1() override;

    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *suche = nullptr;
    QTableView *DBGrid1 = nullptr;

    platform::TConnection ADOConnection1;
    platform::TQuery telefonliste;
    platform::TDataSource DataSource1;

    void sucheChange(QObject *Sender);

    static QString Statement();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CommitOpenEditor();
    // The grid's own keys; false for keys it leaves to the view.
    bool DBGrid1KeyDown(const QKeyEvent &key);

    platform::TDataSetModel *m_model = nullptr;
};

// The application's main window.
extern TForm1 *Form1;

} // namespace mirvola
