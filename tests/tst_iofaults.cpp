// "Save Listbox As" meeting real OS faults: a read-only mount, a full tmpfs and a
// missing folder, made in the test's private mount namespace. Each shows its one
// message and loses nothing.

#include "BatchWindow.h"
#include "DnsServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

// An existing output file: 16 KiB, a quarter of the tiny disk below.
QByteArray previousOutput()
{
    QByteArray bytes;
    while (bytes.size() < 16 * 1024)
        bytes += "an earlier result line, kept as it was\r\n";
    return bytes.left(16 * 1024);
}

// `count` lines of results, about 100 bytes each. No line is an address, so
// nothing is looked up.
QByteArray inputLines(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "item " + QByteArray::number(i) + ' ' + QByteArray(80, 'x') + "\r\n";
    return bytes;
}

// Mounts on folders, and unmounts them when it goes.
class Mounted
{
public:
    ~Mounted()
    {
        for (auto point = m_points.rbegin(); point != m_points.rend(); ++point)
            ::umount2(point->constData(), MNT_DETACH);
    }
    bool tmpfs(const QString& folder, const char* options)
    {
        const QByteArray point = QFile::encodeName(folder);
        return added(point, ::mount("tmpfs", point.constData(), "tmpfs", 0, options));
    }
    bool readOnly(const QString& folder)
    {
        const QByteArray point = QFile::encodeName(folder);
        return added(point,
                     ::mount(point.constData(), point.constData(), nullptr, MS_BIND, nullptr)) &&
               added({}, ::mount(nullptr, point.constData(), nullptr,
                                 MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
    }

private:
    bool added(const QByteArray& point, int result)
    {
        if (result != 0) {
            qWarning("mount: %s", strerror(errno));
            return false;
        }
        if (!point.isEmpty())
            m_points << point;
        return true;
    }
    QByteArrayList m_points;
};

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class TestIoFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveFails_data();
    void saveFails();
};

void TestIoFaults::initTestCase()
{
    // Mounts must stay inside the private namespace that run-isolated.sh makes.
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("cannot mount in this namespace");
}

void TestIoFaults::saveFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("previousFile");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("message");

    const QString cannotCreate = QStringLiteral("Cannot create file %1.");
    const QString writeError = QStringLiteral("Stream write error.");
    // The tiny disk (64 KiB) holds a 16 KiB output file; 2000 lines are about 200 KB.
    QTest::newRow("read-only folder, file there") << "read-only" << true << 2000 << cannotCreate;
    QTest::newRow("read-only folder, new file") << "read-only" << false << 2000 << cannotCreate;
    QTest::newRow("full disk, file there") << "full" << true << 2000 << writeError;
    QTest::newRow("full disk, new file") << "full" << false << 2000 << writeError;
    // A disk with no room left at all, and a list of a few hundred bytes.
    QTest::newRow("disk already full, short list") << "filled" << true << 3 << writeError;
    QTest::newRow("missing folder") << "missing" << false << 2000 << cannotCreate;
}

void TestIoFaults::saveFails()
{
    QFETCH(QString, fault);
    QFETCH(bool, previousFile);
    QFETCH(int, lines);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("target"));
    if (fault != QLatin1String("missing"))
        QVERIFY(QDir().mkpath(folder));
    Mounted mounts;
    if (fault == QLatin1String("full") || fault == QLatin1String("filled"))
        QVERIFY(mounts.tmpfs(folder, "size=64k"));
    const QString target = QDir(folder).filePath(QStringLiteral("results.txt"));
    if (previousFile)
        WriteFile(target, previousOutput());
    if (fault == QLatin1String("filled")) {
        QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    if (fault == QLatin1String("read-only"))
        QVERIFY(mounts.readOnly(folder));
    const QStringList entriesBefore =
        fault == QLatin1String("missing") ? QStringList() : entries(folder);

    BatchWindow window;
    WriteFile(dir.filePath(QStringLiteral("input.txt")), inputLines(lines));
    window.selectInputFile(dir.filePath(QStringLiteral("input.txt")));
    const QString earlierChoice = dir.filePath(QStringLiteral("earlier.txt"));
    window.saveListAs(earlierChoice);
    const QStringList items = window.batchItems();
    QCOMPARE(items.size(), lines);

    MessageBoxes boxes;
    window.saveListAs(target);

    const QString shown = message.contains(QLatin1String("%1")) ? message.arg(target) : message;
    QCOMPARE(boxes.shown(), QStringList{QStringLiteral("ErrorBox: ") + shown});
    QCOMPARE(window.edit("Edit3")->text(), earlierChoice);
    QCOMPARE(window.batchItems(), items);
    if (previousFile)
        QCOMPARE(ReadFile(target), previousOutput());
    // No partial or temporary file is left behind.
    if (fault == QLatin1String("missing"))
        QVERIFY(!QFileInfo::exists(folder));
    else
        QCOMPARE(entries(folder), entriesBefore);
    // Nothing of the list is lost: it still saves where it can.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
    window.saveListAs(elsewhere);
    QCOMPARE(ReadFile(elsewhere), ReadFile(earlierChoice));
}

QTEST_MAIN(TestIoFaults)
#include "tst_iofaults.moc"
