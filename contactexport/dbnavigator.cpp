/*
 * Builds a flat row of seven tool buttons, one per Button value, and turns each click into the
 * matching move or edit call on the data set behind the attached data source. SetDataSource stores
 * the source, connects the data set's ActiveChanged to UpdateButtons, and UpdateButtons enables or
 * disables all buttons together according to whether that data set is active. BtnClick emits
 * AboutToAct before it acts, so whatever is connected to that signal runs first.
 */
#include "contactexport/dbnavigator.h"

#include "platform/app/application.h"
#include "platform/data/dataset.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace pendrel {

TDBNavigator::TDBNavigator(QWidget *parent)
    : QWidget(parent)
{
    // The three tables are indexed by Button, so their order must follow the enum.
    static const char *const names[ButtonCount] = {"First", "Prior", "Next", "Last", "Delete", "Post", "Cancel"};
    static const char *const glyphs[ButtonCount] = {"|◀", "◀", "▶", "▶|", "−", "✔", "✖"};
    static const char *const hints[ButtonCount] = {"Erster Datensatz",    "Vorheriger Datensatz", "Nächster Datensatz",
                                                   "Letzter Datensatz",   "Datensatz löschen",    "Daten speichern",
                                                   "Bearbeitung abbrechen"};
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(names[i]));
        button->setText(QString::fromUtf8(glyphs[i]));
        button->setToolTip(QString::fromUtf8(hints[i]));
        button->setAutoRaise(true);
        button->setFixedSize(28, 24);
        layout->addWidget(button);
        m_buttons[i] = button;
        connect(button, &QToolButton::clicked, this,
                platform::Guarded([this, i](bool) { BtnClick(Button(i)); }));
    }
    layout->addStretch();
    // With no source attached yet, every button starts disabled.
    UpdateButtons();
}

void TDBNavigator::SetDataSource(platform::TDataSource *source)
{
    m_source = source;
    // A null source or one without a data set gets no connection; the buttons are then disabled
    // below.
    if (platform::TDataSet *dataSet = source ? source->DataSet() : nullptr)
        connect(dataSet, &platform::TDataSet::ActiveChanged, this, &TDBNavigator::UpdateButtons);
    UpdateButtons();
}

void TDBNavigator::UpdateButtons()
{
    const platform::TDataSet *dataSet = m_source ? m_source->DataSet() : nullptr;
    const bool active = dataSet && dataSet->Active();
    for (QToolButton *button : m_buttons)
        button->setEnabled(active);
}

void TDBNavigator::BtnClick(Button button)
{
    platform::TDataSet *dataSet = m_source ? m_source->DataSet() : nullptr;
    if (!dataSet)
        return;
    // Emitted only after a data set was found, so without one nothing at all happens.
    emit AboutToAct();
    switch (button) {
    case nbFirst: dataSet->First(); break;
    case nbPrior: dataSet->Prior(); break;
    case nbNext: dataSet->Next(); break;
    case nbLast: dataSet->Last(); break;
    case nbDelete: dataSet->Delete(); break;
    case nbPost: dataSet->Post(); break;
    case nbCancel: dataSet->Cancel(); break;
    // ButtonCount only counts the buttons and runs no action.
    case ButtonCount: break;
    }
}

} // namespace pendrel
