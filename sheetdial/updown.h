#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace calvexa {

enum class TUDBtnType { btNext, btPrev };

// An up-down beside an edit (its associate): the edit shows the position, a
// number typed into the edit is the position, the arrows and the arrow keys
// in the edit step it by one without wrapping at the limits. Click is sent
// only when a step has changed the position.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(int min, int max, QWidget *parent = nullptr);

    void SetAssociate(QLineEdit *edit);
    QLineEdit *Associate() const { return m_edit; }
    int Min() const { return m_min; }
    int Max() const { return m_max; }

    // The edit's number (brought within the limits); the last position when
    // the edit holds no number. The edit then shows it.
    int Position() const;
    // Shows the position (brought within the limits) in the edit; no Click.
    void SetPosition(int position);

    // One step as an arrow gives it.
    void Step(TUDBtnType button);

    QToolButton *UpButton() const { return m_up; }
    QToolButton *DownButton() const { return m_down; }

signals:
    void Click(calvexa::TUDBtnType button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_min;
    int m_max;
    mutable int m_position;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_up;
    QToolButton *m_down;
};

} // namespace calvexa
