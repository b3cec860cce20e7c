#include "platform/app/application.h"

#include "platform/app/dialogs.h"
#include "platform/core/exception.h"

#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

namespace platform {

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    SetDialogPresenter(PresentDialog);
    // The suite speaks German, Qt's own dialogs and buttons too.
    auto *qtTexts = new QTranslator(this);
    if (qtTexts->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
}

TApplication::~TApplication()
{
    SetDialogPresenter({});
}

void TApplication::SetTitle(const QString &title)
{
    // Not Qt's display name: that would append the title to every window caption.
    SetApplicationTitle(title);
}

void TApplication::Terminate()
{
    m_terminated = true;
    // quit() before exec() would be lost; a queued call runs once the loop starts.
    QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TApplication::HandleException(const std::exception &error)
{
    QString text;
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        text = own->Message();
    else
        text = QString::fromUtf8(error.what());
    ShowErrorBox(text);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        HandleException(error);
    }
    return false;
}

TApplication *Application()
{
    return qobject_cast<TApplication *>(QCoreApplication::instance());
}

} // namespace platform
