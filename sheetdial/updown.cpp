/*
 * A spin control of two arrow buttons that keeps an integer position within min..max and shows it
 * in an associated line edit. Arrow clicks and the Up and Down keys in the edit both go through
 * Step, which emits Click only when the position really changes. Text typed into the edit is taken
 * over the next time the position is read.
 */
#include "sheetdial/updown.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace calvexa {

TUpDown::TUpDown(int min, int max, QWidget *parent)
    : QWidget(parent)
    , m_min(min)
    , m_max(max)
    , m_position(min)
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton *button : {m_up, m_down}) {
        button->setFocusPolicy(Qt::NoFocus);
        // Holding a button down repeats the step.
        button->setAutoRepeat(true);
        button->setFixedSize(16, 11);
        layout->addWidget(button);
    }
    m_up->setObjectName("Up");
    m_down->setObjectName("Down");
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, [this] { Step(TUDBtnType::btNext); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(TUDBtnType::btPrev); });
}

void TUpDown::SetAssociate(QLineEdit *edit)
{
    m_edit = edit;
    m_edit->installEventFilter(this);
    SetPosition(m_position);
}

// Typed text is read first. With a range of 1..1000, typing 5000 returns 1000 and the edit then
// shows 1000. Text that is not a number keeps the last position and is overwritten with it.
int TUpDown::Position() const
{
    if (m_edit) {
        bool ok = false;
        // The text is parsed as a 64-bit number, so values beyond the int range still clamp
        // instead of overflowing.
        const qlonglong typed = m_edit->text().trimmed().toLongLong(&ok);
        if (ok)
            m_position = int(std::clamp<qlonglong>(typed, m_min, m_max));
        // The edit shows the position that is read, not a number beyond the limits.
        const QString shown = QString::number(m_position);
        if (m_edit->text() != shown)
            m_edit->setText(shown);
    }
    return m_position;
}

void TUpDown::SetPosition(int position)
{
    m_position = std::clamp(position, m_min, m_max);
    if (m_edit)
        m_edit->setText(QString::number(m_position));
}

void TUpDown::Step(TUDBtnType button)
{
    const int before = Position();
    const int after = std::clamp(before + (button == TUDBtnType::btNext ? 1 : -1), m_min, m_max);
    // At a limit no Click is emitted; at position 1, for example, the down arrow does nothing.
    if (after == before)
        return;
    SetPosition(after);
    emit Click(button);
}

bool TUpDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? TUDBtnType::btNext : TUDBtnType::btPrev);
            // The key is consumed, so the edit does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace calvexa
