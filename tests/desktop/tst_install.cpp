// The installed tree: cmake --install into a private prefix (with a blank in
// its path, as in a home folder "Max Mustermann"), then the programs started
// through their links in PREFIX/bin on a private X display, with the sample
// data written beside them as the README says, and the installed pbxsim as
// their PBX.

#include "dialer/dialerwindow.h"
#include "platform/inifile/inifile.h"
#include "tests/support/programsession.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfbsession.h"
#include "tests/support/xwindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>


using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const QStringList kPrograms{"quorvi", "calvexa", "orlisk", "pendrel", "mirvola", "keypad-dialer", "pbxsim"};
// The programs a user starts from a menu.
const QStringList kDesktopPrograms{"quorvi", "calvexa", "orlisk", "pendrel", "mirvola", "keypad-dialer"};

struct Run {
    int code = -1;
    QByteArray output;
};

Run Execute(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Run run;
    if (process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit)
        run.code = process.exitCode();
    run.output = process.readAll();
    return run;
}

// Every rule of the suite is in the default component. Naming it gives the
// manifest a name of its own, so the build's install_manifest.txt keeps
// listing the user's own installation.
const QString kManifest = QStringLiteral(QUORVI_BUILD_DIR "/install_manifest_Unspecified.txt");

Run Install(const QString &prefix)
{
    return Execute(QStringLiteral(QUORVI_CMAKE_COMMAND),
                   {"--install", QStringLiteral(QUORVI_BUILD_DIR), "--component", "Unspecified", "--prefix", prefix});
}

// The Exec value of a desktop entry, unquoted by the entry's rules: the
// string's escapes, then one argument in double quotes with its own escapes.
QStringList ExecArguments(const QString &value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == 's' ? QChar(' ') : next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList args;
    QString current;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !current.isEmpty())
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        args << current;
    return args;
}

QMap<QString, QString> DesktopEntry(const QString &file)
{
    QMap<QString, QString> keys;
    for (const QString &line : QString::fromUtf8(ReadFile(file)).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#'))
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

// The images of a window's _NET_WM_ICON, by size.
QMap<int, QImage> WindowIcons(const QString &window)
{
    QMap<int, QImage> images;
    const QList<quint32> data =
        testsupport::XConnection().Property(xcb_window_t(window.toULong()), "_NET_WM_ICON", 1 << 20);
    const qsizetype count = data.size();
    for (qsizetype pos = 0; pos + 2 <= count;) {
        const int width = int(data[pos]), height = int(data[pos + 1]);
        pos += 2;
        if (width <= 0 || height <= 0 || pos + qsizetype(width) * height > count)
            break;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, data[pos + y * width + x]);
        images.insert(width, image);
        pos += qsizetype(width) * height;
    }
    return images;
}

// Largest difference of one colour channel, alpha included.
int Difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q)),
                             qAbs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_prefix;
    QString m_folder; // the program folder
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<QProcess>> m_processes;

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", m_home.path() + "/runtime");
        env.insert("QUORVI_PBX_SOCKET", m_home.path() + "/runtime/pbx.sock");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("QUORVI_DIALOG_LOG");
        return env;
    }

    // Started through its link in PREFIX/bin, ended when the test ends.
    QProcess *Start(const QString &program, const QStringList &args = {},
                    const QProcessEnvironment &env = QProcessEnvironment())
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env.isEmpty() ? Environment() : env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(m_prefix + "/bin/" + program, args);
        process->waitForStarted();
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // The first visible window of a process, once it shows one.
    static QString WindowOf(QProcess *process)
    {
        QString window;
        [[maybe_unused]] const bool shown = QTest::qWaitFor(
            [&] {
                window = testsupport::XDoTool({"search", "--onlyvisible", "--pid", QString::number(process->processId())})
                             .section('\n', 0, 0);
                return !window.isEmpty() || process->state() == QProcess::NotRunning;
            },
            60000);
        return window;
    }

    QList<QJsonObject> Journal(const QString &op)
    {
        QList<QJsonObject> entries;
        const Run run = Execute(m_prefix + "/bin/pbxsim", {"journal"}, Environment());
        for (const QByteArray &line : run.output.split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value("op").toString() == op)
                entries << entry;
        }
        return entries;
    }

private slots:
    void initTestCase()
    {
        // scripts/install-deps --test installs the display tools: without them this fails.
        QVERIFY2(xvfbsession::Active(), "needs Xvfb, xdotool and desktop-file-validate (scripts/install-deps --test)");
        QVERIFY(m_dir.isValid() && m_home.isValid());
        QVERIFY(QDir().mkpath(m_home.path() + "/config"));
        QVERIFY(QDir().mkpath(m_home.path() + "/runtime"));
        QVERIFY(QFile::setPermissions(m_home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        m_prefix = m_dir.path() + "/Max Mustermann/.local";
        m_folder = m_prefix + "/lib/quorvi";
        const Run install = Install(m_prefix);
        QVERIFY2(install.code == 0, install.output.constData());

        // The README's step for trying the installed programs on sample data.
        const Run sample = Execute(QStringLiteral(QUORVI_SOURCE_DIR "/scripts/make-sample-data"), {m_folder});
        QVERIFY2(sample.code == 0, sample.output.constData());

        Start("pbxsim", {"serve"});
        QVERIFY(QTest::qWaitFor([&] { return Execute(m_prefix + "/bin/pbxsim", {"calls"}, Environment()).code == 0; },
                                30000));
    }

    void cleanupTestCase()
    {
        for (const std::unique_ptr<QProcess> &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Programs in the program folder, a link to each in bin and nothing else
    // there; an entry and an icon for each program of the menu.
    void treeHoldsProgramsLinksEntriesAndIcons()
    {
        for (const QString &program : kPrograms) {
            const QFileInfo file(m_folder + "/" + program);
            QVERIFY2(file.isFile() && !file.isSymLink() && file.isExecutable(), qPrintable(file.filePath()));
            const QFileInfo link(m_prefix + "/bin/" + program);
            QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
            // Relative, so the tree can move as a whole.
            char target[4096] = {};
            QVERIFY(::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1) > 0);
            QVERIFY2(target[0] != '/', target);
            QCOMPARE(link.canonicalFilePath(), file.canonicalFilePath());
        }
        QCOMPARE(QDir(m_prefix + "/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                 kPrograms.size());
        for (const QString &program : kDesktopPrograms) {
            QVERIFY(QFile::exists(m_prefix + "/share/applications/" + program + ".desktop"));
            QVERIFY(QFile::exists(m_prefix + "/share/icons/hicolor/scalable/apps/" + program + ".svg"));
        }
        QVERIFY(QFile::exists(m_folder + "/crmkontakte.sql"));
        QVERIFY(QFile::exists(m_folder + "/accesskontakte.sql"));

        // The manifest lists the links and entries too, so the tree can be removed by it.
        const QString manifest = QString::fromUtf8(ReadFile(kManifest));
        QVERIFY(manifest.contains(m_prefix + "/bin/quorvi\n"));
        QVERIFY(manifest.contains(m_prefix + "/share/applications/quorvi.desktop\n"));
    }

    // desktop-file-validate finds nothing to report, and each entry starts
    // its own program by its full path (the blank in the path quoted) with
    // its own icon.
    void desktopEntriesAreValidAndStartTheirProgram()
    {
        for (const QString &program : kDesktopPrograms) {
            const QString file = m_prefix + "/share/applications/" + program + ".desktop";
            const Run check = Execute("desktop-file-validate", {file});
            QVERIFY2(check.code == 0 && check.output.trimmed().isEmpty(),
                     qPrintable(program + ": " + QString::fromUtf8(check.output)));
            const QMap<QString, QString> entry = DesktopEntry(file);
            QCOMPARE(ExecArguments(entry.value("Exec")), QStringList{m_prefix + "/bin/" + program});
            QCOMPARE(entry.value("Icon"), program);
            QVERIFY2(entry.value("Categories").contains("Telephony") || entry.value("Categories").contains("ContactManagement"),
                     qPrintable(entry.value("Categories")));
        }
    }

    // Installing again replaces programs, links and entries but keeps the
    // query files an administrator edited.
    void reinstallKeepsEditedSettings()
    {
        WriteFile(m_folder + "/crmkontakte.sql", "select * from FilteredContact\r\n");
        const Run again = Install(m_prefix);
        QVERIFY2(again.code == 0, again.output.constData());
        QCOMPARE(ReadFile(m_folder + "/crmkontakte.sql"), QByteArray("select * from FilteredContact\r\n"));
        QVERIFY(QFileInfo(m_prefix + "/bin/quorvi").isSymLink());
    }

    // Every program's windows show its own icon, the one installed for the
    // menu. The boxes of the others are answered unseen, so the window found
    // is the program's own; Quorvi may meet another quorvi on this machine,
    // and its refusal box is one of its windows too.
    void everyProgramShowsItsIcon()
    {
        const QString boxes = m_home.path() + "/icon-boxes.jsonl";
        QProcessEnvironment env = Environment();
        env.insert("MIRVOLA_CONNECTION", "Driver=SQLite3;Database=" + m_folder + "/daten/crm.db;NoCreat=1");
        for (const QString &program : kDesktopPrograms) {
            if (program != "quorvi")
                env.insert("QUORVI_DIALOG_LOG", boxes);
            QProcess *process = Start(program, {}, env);
            const QString window = WindowOf(process);
            QVERIFY2(!window.isEmpty(), qPrintable(program + " showed no window"));
            QMap<int, QImage> shown;
            QVERIFY(QTest::qWaitFor([&] { return !(shown = WindowIcons(window)).isEmpty(); }, 10000));
            const QIcon installed(m_prefix + "/share/icons/hicolor/scalable/apps/" + program + ".svg");
            QStringList sizes;
            for (const int size : shown.keys())
                sizes << QString::number(size);
            QVERIFY2(shown.contains(32), qPrintable(program + ": icon sizes " + sizes.join(' ')));
            const QImage expected = installed.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(Difference(shown[32], expected) <= 8,
                     qPrintable(program + ": differs by " + QString::number(Difference(shown[32], expected))));
            process->kill();
            process->waitForFinished(10000);
        }
        QCOMPARE(ReadFile(boxes), QByteArray());
    }

    // Run through the link, the dialer writes its start log into the program
    // folder, where its settings are. Its boxes are answered at once, so a
    // quorvi that meets another on this machine still writes it, then ends.
    void dialerKeepsItsFilesInTheProgramFolder()
    {
        QFile::remove(m_folder + "/quorvi.log");
        QProcessEnvironment env = Environment();
        env.insert("QUORVI_DIALOG_LOG", m_home.path() + "/dialogs.jsonl");
        QProcess *quorvi = Start("quorvi", {"/log"}, env);
        QVERIFY(QTest::qWaitFor([&] { return ReadFile(m_folder + "/quorvi.log").contains("Fax 30"); }, 60000));
        QCOMPARE(ReadFile(m_folder + "/quorvi.log"), QByteArray("3\r\nNebenstelle 21\r\nNebenstelle 22\r\nFax 30\r\n"));
        QVERIFY(!QFile::exists(m_prefix + "/bin/quorvi.log"));
        quorvi->kill();
        quorvi->waitForFinished(10000);
    }

    // Orlisk's first button dials the first number of the sample function
    // file that lies beside the installed program.
    void orliskDialsTheSampleFunctionEntry()
    {
        const dialer::TFkeyEntries entries = dialer::ReadFkeyEntries(dialer::PerUserSettingsFile(m_folder + "/"));
        QVERIFY(!entries.Number[1].isEmpty());
        const int before = int(Journal("translate").size());
        QProcess *orlisk = Start("orlisk");
        const QString window = WindowOf(orlisk);
        QVERIFY(!window.isEmpty());
        // The keyboard starts on the first button.
        testsupport::XDoTool({"windowfocus", "--sync", window});
        testsupport::XDoTool({"key", "space"});
        QTRY_COMPARE_WITH_TIMEOUT(Journal("translate").size(), before + 1, 20000);
        QCOMPARE(Journal("translate").last().value("args").toObject().value("address").toString(), entries.Number[1]);
        orlisk->kill();
        orlisk->waitForFinished(10000);
    }

    // Calvexa reads calvexa.ini beside the installed program and writes it
    // back there when it closes.
    void calvexaWritesItsSettingsBesideTheProgram()
    {
        const QString ini = m_folder + "/calvexa.ini";
        WriteFile(ini, ("[Position]\r\nzeile=5\r\n[Datei]\r\nzuletzt=" + m_folder + "/daten/kontakte.xlsx\r\n").toUtf8());
        QProcess *calvexa = Start("calvexa");
        QVERIFY(!WindowOf(calvexa).isEmpty());
        QVERIFY(testsupport::Terminate(calvexa, 30000));
        const platform::TIniFile written(ini);
        QCOMPARE(written.ReadInteger("Position", "zeile", 0), 5);
        QCOMPARE(written.ReadInteger("Position", "spalte3", 0), 1);
        QCOMPARE(written.ReadString("Datei", "zuletzt", QString()), m_folder + "/daten/kontakte.xlsx");
    }
};

int main(int argc, char **argv)
{
    xvfbsession::Reexec(argc, argv, {"desktop-file-validate"});
    QGuiApplication app(argc, argv);
    TestInstall test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_install.moc"
