// Workbooks as Calvexa reads them: a real sheet of 1,048,576 rows and three
// hostile ones (40 million cells in a few MB, one shared string of 400
// million characters, a part that unpacks to 1 GB), each opened in a process
// of its own, its first worksheet's three cells of rows 1, 1000 and
// 1,048,576 read. Printed beside the goals: the open and each reading under
// 1 s for rows up to 1000 (the rows Calvexa reaches) and under 10 s for the
// last row; a workbook beyond the bounds says so within 1 s; memory at its
// peak under 64 MB besides the file's size.
//   workbook_bench                 makes the workbooks in a temporary folder and measures each
//   workbook_bench --measure FILE  measures one (what the first form runs)

#include "platform/spreadsheet/excel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

using Writer = std::function<bool(QuaZipFile &)>;

// The writer keeps its own copy of the bytes and succeeds only when all of them were written.
Writer Bytes(const QByteArray &bytes)
{
    return [bytes](QuaZipFile &file) { return file.write(bytes) == bytes.size(); };
}

// Writes `count` pieces made by `piece`, in chunks of a megabyte.
Writer Repeat(qint64 count, const std::function<QByteArray(qint64)> &piece, const QByteArray &head,
              const QByteArray &tail)
{
    // head starts the first chunk, each piece is appended, and a chunk is written once it passes 1
    // MiB (1,048,576 bytes); tail goes into the last write. Example: with 1,000,000-byte pieces
    // and a short head, the chunk stays under 1 MiB after one piece and is flushed after the
    // second, so memory holds about 2 MB whatever count is.
    return [=](QuaZipFile &file) {
        QByteArray chunk = head;
        for (qint64 i = 0; i < count; ++i) {
            chunk += piece(i);
            if (chunk.size() > (1 << 20)) {
                if (file.write(chunk) != chunk.size())
                    return false;
                chunk.clear();
            }
        }
        chunk += tail;
        return file.write(chunk) == chunk.size();
    };
}

const QByteArray kNamespace = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
// Opens sheetData; the rows of each case are written between this head and kSheetTail.
const QByteArray kSheetHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet " + kNamespace
                            + "><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                              "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
const QByteArray kSheetTail = "</sheetData></worksheet>";

// A workbook of one worksheet and a shared string table.
bool WriteWorkbook(const QString &path, const Writer &sheet, const Writer &strings)
{
    // A failed create returns before any part is written.
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    zip.setZip64Enabled(true);
    // Writes one deflated part at level 6 through its writer and reports false if opening or
    // writing fails or if closing leaves a zip error.
    auto part = [&zip](const QString &name, const Writer &write) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, 6) || !write(file))
            return false;
        file.close();
        return file.getZipError() == UNZ_OK;
    };
    const QByteArray rels = "<?xml version=\"1.0\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Parts are written in order; && stops at the first failure, and the archive is still closed
    // below.
    const bool written =
        part("_rels/.rels",
             Bytes(rels + "<Relationship Id=\"rId1\" Type=\"" + type + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                   + "</Relationships>"))
        && part("xl/workbook.xml",
                Bytes("<?xml version=\"1.0\"?><workbook " + kNamespace
                      + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                        "<sheets><sheet name=\"Kontakte\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"))
        && part("xl/_rels/workbook.xml.rels",
                Bytes(rels + "<Relationship Id=\"rId1\" Type=\"" + type + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                      + "<Relationship Id=\"rId2\" Type=\"" + type + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                      + "</Relationships>"))
        && part("xl/sharedStrings.xml", strings) && part("xl/worksheets/sheet1.xml", sheet);
    zip.close();
    return written && zip.getZipError() == UNZ_OK;
}

// Wraps ready-made <si> items in a shared string table.
QByteArray Strings(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?><sst " + kNamespace + ">" + items + "</sst>";
}

// name is what the report prints, file is the name inside the temporary folder, and write builds
// the workbook at the given path.
struct Case {
    const char *name;
    const char *file;
    std::function<bool(const QString &)> write;
};

QList<Case> Cases()
{
    return {
        {"real sheet: 1,048,576 rows x 3 columns, 30,000 names", "real.xlsx",
         [](const QString &path) {
             QByteArray names;
             for (int i = 0; i < 30000; ++i)
                 names += "<si><t>Kontakt " + QByteArray::number(i) + "</t></si>";
             return WriteWorkbook(
                 path,
                 Repeat(
                     1048576,
                     [](qint64 i) {
                         // Row numbers are 1-based. Column A uses shared string i mod 30,000 and B
                         // uses (i × 7) mod 30,000: for i = 30,001 (row 30,002), A is string 1 and
                         // B is string 7.
                         const QByteArray r = QByteArray::number(i + 1);
                         return "<row r=\"" + r + "\" spans=\"1:3\"><c r=\"A" + r + "\" t=\"s\"><v>"
                              + QByteArray::number(i % 30000) + "</v></c><c r=\"B" + r + "\" t=\"s\"><v>"
                              + QByteArray::number((i * 7) % 30000) + "</v></c><c r=\"C" + r + "\"><v>"
                              + QByteArray::number(4951100000ll + i) + "</v></c></row>";
                     },
                     kSheetHead, kSheetTail),
                 Bytes(Strings(names)));
         }},
        {"40 million cells in a few MB", "zellen.xlsx",
         [](const QString &path) {
             return WriteWorkbook(path,
                                  Repeat(1000000,
                                         [](qint64) {
                                             // 1,000,000 rows of 40 identical cells without r
                                             // attributes give 40 million cells whose repetition
                                             // deflates to a few MB.
                                             return "<row>" + QByteArray("<c><v>1</v></c>").repeated(40) + "</row>";
                                         },
                                         kSheetHead, kSheetTail),
                                  Bytes(Strings("<si><t>x</t></si>")));
         }},
        {"one shared string of 400 million characters", "text.xlsx",
         [](const QString &path) {
             return WriteWorkbook(
                 path, Bytes(kSheetHead + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + kSheetTail),
                 Repeat(400, [](qint64) { return QByteArray(1000000, 'x'); },
                        "<?xml version=\"1.0\"?><sst " + kNamespace + "><si><t>", "</t></si></sst>"));
         }},
        {"a sheet of 1 GB of blanks before its rows", "bombe.xlsx",
         [](const QString &path) {
             return WriteWorkbook(path,
                                  Repeat(1 << 10, [](qint64) { return QByteArray(1 << 20, ' '); }, kSheetHead,
                                         "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + kSheetTail),
                                  Bytes(Strings("<si><t>x</t></si>")));
         }},
    };
}

double Seconds(QElapsedTimer &timer)
{
    // Returns the seconds since the last start or restart and restarts the timer, so consecutive
    // calls time consecutive steps.
    const double seconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    return seconds;
}

// One line: "open <s> row1 <s> row1000 <s> last <s> rss <MB> <result>".
int Measure(const QString &file)
{
    using namespace platform::spreadsheet;
    QElapsedTimer timer;
    // The timer runs from before Connect, so the open figure also covers starting the spreadsheet
    // application object.
    timer.start();
    TExcelApplication excel;
    excel.Connect();
    // -1 marks a step that was never reached.
    double times[4] = {-1, -1, -1, -1};
    QString result = QStringLiteral("ok");
    try {
        TExcelWorkbook workbook;
        workbook.ConnectTo(excel.OpenWorkbook(file, 0x407));
        TExcelWorksheet sheet;
        sheet.ConnectTo(workbook.Worksheets(1));
        times[0] = Seconds(timer);
        int step = 1;
        // Reads the three cells of rows 1, 1,000 and 1,048,576; their times go into times[1] to
        // times[3].
        for (int row : {1, 1000, 1048576}) {
            for (int column = 1; column <= 3; ++column)
                sheet.CellValue(row, column);
            times[step++] = Seconds(timer);
        }
    } catch (const ESpreadsheetError &e) {
        // Only the first unreached step receives the time up to the error. Example: a failure
        // while reading row 1,000 fills times[2] and leaves times[3] at -1.
        for (double &t : times) {
            if (t < 0) {
                t = Seconds(timer);
                break;
            }
        }
        result = e.Message();
    }
    // On Linux ru_maxrss is the peak resident size in kilobytes, so dividing by 1,024 prints
    // megabytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The result text may contain spaces; the parent joins every field from the sixth on back into
    // it.
    std::printf("%.3f %.3f %.3f %.3f %ld %s\n", times[0], times[1], times[2], times[3], usage.ru_maxrss / 1024,
                qPrintable(result));
    // A spreadsheet error still exits with 0, because it is part of the printed result; the parent
    // counts a nonzero exit as a failed measurement.
    return 0;
}

// Prints a time beside its goal; whether the goal was met. A step that was
// not reached (-1, after an error) counts as met.
bool Report(const char *what, double seconds, double goal)
{
    // The comparison is strict: 1.000 s against a 1 s goal is missed.
    const bool met = seconds < goal;
    if (seconds < 0)
        std::printf("  %-38s %8s     goal < %4.0f s\n", what, "-", goal);
    else
        std::printf("  %-38s %8.3f s   goal < %4.0f s   %s\n", what, seconds, goal, met ? "ok" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode is chosen only for exactly "--measure FILE".
    if (args.size() == 3 && args.at(1) == QLatin1String("--measure"))
        return Measure(args.at(2));

    QTemporaryDir dir;
    bool allMet = true;
    // Each workbook is written, measured and removed before the next one, so only one of them is
    // on disk at a time.
    for (const Case &c : Cases()) {
        const QString file = dir.filePath(c.file);
        if (!c.write(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        QProcess child;
        // The program runs itself in a separate process, so each peak memory figure belongs to one
        // workbook alone.
        child.start(QCoreApplication::applicationFilePath(), {"--measure", file});
        // 600,000 ms gives each measurement at most ten minutes.
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "measuring %s failed: %s\n", c.file, child.readAllStandardError().constData());
            return 1;
        }
        // Fields 0 to 3 are the times, 4 is the peak memory in MB, and 5 onward is the result
        // text.
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() < 6) {
            std::fprintf(stderr, "no figures for %s\n", c.file);
            return 1;
        }
        // File size in MiB, the base of the memory goal.
        const double fileMb = QFileInfo(file).size() / 1048576.0;
        const long rss = fields.at(4).toLong();
        const QString result = QString::fromUtf8(fields.mid(5).join(' '));
        std::printf("%s (%.1f MB): %s\n", c.name, fileMb, qPrintable(result));
        // Report is called before && allMet, so each line prints even after an earlier goal was
        // missed.
        allMet = Report("open", fields.at(0).toDouble(), 1) && allMet;
        allMet = Report("row 1, three cells", fields.at(1).toDouble(), 1) && allMet;
        allMet = Report("row 1000, three cells", fields.at(2).toDouble(), 1) && allMet;
        allMet = Report("row 1,048,576, three cells", fields.at(3).toDouble(), 10) && allMet;
        // Example: a 150 MB workbook allows a peak of up to 214 MB.
        const double rssGoal = fileMb + 64;
        std::printf("  %-38s %8ld MB  goal < %4.0f MB  %s\n", "memory at its peak", rss, rssGoal,
                    rss < rssGoal ? "ok" : "MISSED");
        allMet = allMet && rss < rssGoal;
        QFile::remove(file);
    }
    return allMet ? 0 : 1;
}
