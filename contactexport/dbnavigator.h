#pragma once

#include <QWidget>

class QToolButton;

namespace platform {
class TDataSource;
}

namespace pendrel {

// The data navigator: First, Prior, Next, Last, Delete, Post and Cancel on a
// data source, flat; Delete asks nothing.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbPost, nbCancel, ButtonCount };

    explicit TDBNavigator(QWidget *parent = nullptr);
    void SetDataSource(platform::TDataSource *source);
    QToolButton *ButtonAt(Button button) const { return m_buttons[button]; }
    // Runs a button's action as a click does.
    void BtnClick(Button button);

signals:
    // Before a button's action (the grid commits an open cell editor).
    void AboutToAct();

private:
    void UpdateButtons();

    platform::TDataSource *m_source = nullptr;
    QToolButton *m_buttons[ButtonCount] = {};
};

} // namespace pendrel
