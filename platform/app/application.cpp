#include "platform/app/application.h"

#include "platform/app/dialogs.h"
#include "platform/core/exception.h"

#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

namespace platform {

namespace {
QStringList &GivenCommandLine()
{
    static QStringList arguments;
    return arguments;
}

int &KeepCommandLine(int &argc, char **argv)
{
    QStringList &arguments = GivenCommandLine();
    arguments.clear();
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return argc;
}
} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(KeepCommandLine(argc, argv), argv)
{
    SetDialogPresenter(PresentDialog);
    // The suite speaks German, Qt's own dialogs and buttons too.
    auto *qtTexts = new QTranslator(this);
    if (qtTexts->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    // A program that brings its icon under this name shows it on all its windows.
    const QString icon = QStringLiteral(":/program/icon.svg");
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
}

TApplication::~TApplication()
{
    SetDialogPresenter({});
}

QStringList TApplication::CommandLine()
{
    // Outside a TApplication (tests) Qt's list is all there is.
    if (!Application())
        return QCoreApplication::arguments();
    return GivenCommandLine();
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
