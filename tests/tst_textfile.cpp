// The text reader: which lines a file gives, and which message each OS fault of
// opening it gives.

#include "Errors.h"
#include "TextFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks the text reader against small files written into a temporary folder. One table pairs
// input bytes with the lines expected, another pairs file names with the message expected when
// opening fails. Each input is counted, read by whole lines and read in parts through a single
// TextFile, rewound between passes, and every pass must agree. initTestCase has to run first,
// because the fault rows rely on the file, folder and link it makes. Two further tests use up the
// file handles and sweep a range of errno values.
constexpr int BufferBoundary = 64 * 1024;

QByteArray allHighBytes()
{
    QByteArray bytes;
    // The counter is an int because an 8-bit one could never exceed 0xFF, and the loop would not
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        bytes.append(static_cast<char>(byte));
    return bytes;
}

// The message of the error that opening `path` raises, or "" when it opens.
QString openingMessage(const QString& path)
{
    // Only an InOutError becomes text here; an exception of another type leaves the function and
    // fails the test.
    try {
        TextFile file(path);
    } catch (const InOutError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestTextFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lines_data();
    void lines();
    void rawLines_data();
    void rawLines();
    void openFaults_data();
    void openFaults();
    void noFileHandleLeft();
    void otherErrorsGetNoMessageOfTheirOwn();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void writeFile(const QString& name, const QByteArray& bytes) const;

    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestTextFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    writeFile(QStringLiteral("present.txt"), "192.0.2.1\r\n");
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    // The target is relative to the link's own folder, so the link points to itself and can never
    // be resolved.
    QCOMPARE(::symlink("loop", QFile::encodeName(path(QStringLiteral("loop"))).constData()), 0);
}

void TestTextFile::writeFile(const QString& name, const QByteArray& bytes) const
{
    // Closed when this function returns, which flushes its buffer, so the bytes are on file before
    // a test opens it by name.
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestTextFile::lines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("expected");

    // 1 MiB, sixteen times BufferBoundary, so the line has to be put together from many buffers.
    const QByteArray longLine(1024 * 1024, 'x');
    // A line that fills the first buffer up to its last byte, where the CR lands.
    const QByteArray beforeBoundary(BufferBoundary - 1, 'a');

    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\nc") << QByteArrayList{"a", "b", "c"};
    QTest::newRow("CR") << QByteArray("a\rb\rc") << QByteArrayList{"a", "b", "c"};
    QTest::newRow("LF") << QByteArray("a\nb\nc") << QByteArrayList{"a", "b", "c"};
    // After "d" the LF ends that line and the CR then ends an empty one; only CR followed by LF
    // counts as a pair.
    QTest::newRow("mixed, LF CR is two line ends")
        << QByteArray("a\r\nb\rc\nd\n\re") << QByteArrayList{"a", "b", "c", "d", "", "e"};
    // Ctrl-Z ends the text, yet the "b" before it still counts as a line. The literal is split
    // because a "c" right after \x1A would be read as a further hex digit.
    QTest::newRow("Ctrl-Z mid-line") << QByteArray("a\r\nb\x1A"
                                                   "c\r\nd\r\n")
                                     << QByteArrayList{"a", "b"};
    // Nothing stands between the line end and the Ctrl-Z, so no empty line is added.
    QTest::newRow("Ctrl-Z after a line end") << QByteArray("a\r\n\x1A\r\nb") << QByteArrayList{"a"};
    QTest::newRow("Ctrl-Z first") << QByteArray("\x1A"
                                                "a\r\nb\r\n")
                                  << QByteArrayList{};
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
    QTest::newRow("final line end") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    // One empty line, whereas the empty file has none: a line end always closes a line, even one
    // without text.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QByteArrayList{""};
    QTest::newRow("blank line") << QByteArray("a\r\n\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("nothing trimmed") << QByteArray(" a\t \r\n\t") << QByteArrayList{" a\t ", "\t"};
    // The length is given because the constructor would otherwise stop at the NUL: 9 bytes of
    // address, 1 NUL, 4 of "junk", 2 for CR LF and 1 for "b" make 17.
    QTest::newRow("NUL cuts the line")
        << QByteArray("192.0.2.1\0junk\r\nb", 17) << QByteArrayList{"192.0.2.1", "b"};
    QTest::newRow("1 MB line") << longLine + "\r\nb" << QByteArrayList{longLine, "b"};
    QTest::newRow("bytes 0x80-0xFF") << allHighBytes() + "\r\n" + allHighBytes()
                                     << QByteArrayList{allHighBytes(), allHighBytes()};
    // The CR is at offset 65535 and the LF at 65536. Taken without regard to the CR before it, the
    // LF would add an empty line between the two.
    QTest::newRow("CR LF split by the buffer boundary")
        << beforeBoundary + "\r\nb" << QByteArrayList{beforeBoundary, "b"};
    // The byte after the CR must be examined to rule out an LF, but the "b" must still reach the
    // next line.
    QTest::newRow("CR at the buffer boundary, then text")
        << beforeBoundary + "\rb" << QByteArrayList{beforeBoundary, "b"};
    QTest::newRow("CR at the buffer boundary ends the file")
        << beforeBoundary + "\r" << QByteArrayList{beforeBoundary};
    QTest::newRow("Ctrl-Z just past the buffer boundary")
        << QByteArray(BufferBoundary, 'a') + "\x1A"
                                             "b"
        << QByteArrayList{QByteArray(BufferBoundary, 'a')};
    // The bytes dropped after the NUL span two more buffers, so the reader must remember the cut
    // until the line end, then take up "b" as usual.
    QTest::newRow("NUL buffers into a long line")
        << QByteArray(3 * BufferBoundary, 'x') + '\0' + QByteArray(2 * BufferBoundary, 'y') +
               "\r\nb"
        << QByteArrayList{QByteArray(3 * BufferBoundary, 'x'), "b"};
    QTest::newRow("NUL first in a long line")
        << '\0' + QByteArray(3 * BufferBoundary, 'y') + "\nb" << QByteArrayList{"", "b"};
}

void TestTextFile::lines()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, expected);
    writeFile(QStringLiteral("lines.txt"), input);

    TextFile file(path(QStringLiteral("lines.txt")));
    // Counting consumes the file up to its end, hence the rewind before anything is read.
    QCOMPARE(CountLines(file), expected.size());
    QVERIFY(file.atEnd());

    // Read part of it, start over, then read it all: rewinding forgets the partial read.
    file.rewind();
    if (!expected.isEmpty())
        QCOMPARE(file.readLine(), expected.first());
    file.rewind();
    QByteArrayList lines;
    while (!file.atEnd())
        lines << file.readLine();
    QCOMPARE(lines, expected);

    // Read in parts, however small, a line gives the same bytes, its NUL cut too;
    // counting steps within a long line count no line twice.
    for (const std::size_t budget : {std::size_t{1}, std::size_t{2 * BufferBoundary}}) {
        file.rewind();
        QByteArrayList parts;
        while (!file.atEnd()) {
            // Declared outside the inner loop because the parts of one line gather in it; a new
            // line starts from an empty array.
            QByteArray line;
            // A false result means the line is not finished yet, so the call is repeated with the
            // same array.
            while (!file.readLinePart(line, budget)) {
            }
            parts << line;
        }
        QCOMPARE(parts, expected);
    }
    file.rewind();
    QList<long long> steps;
    QCOMPARE(CountLines(file, [&](long long counted) { steps << counted; }), expected.size());
    QVERIFY(std::is_sorted(steps.begin(), steps.end()));
    // Without a single step the count must be 0; otherwise the last step reported has to be the
    // total. Equal steps in a row are allowed, as is_sorted accepts them.
    QCOMPARE(steps.isEmpty() ? 0 : steps.last(), expected.size());
}

void TestTextFile::rawLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("expected");

    const QByteArray beforeBoundary(BufferBoundary - 1, 'a');
    const QByteArray longLine =
        QByteArray(3 * BufferBoundary, 'x') + '\0' + QByteArray(2 * BufferBoundary, 'y') + "\r\n";
    QTest::newRow("CR LF, CR, LF, none")
        << QByteArray("a\r\nb\rc\nd") << QByteArrayList{"a\r\n", "b\r", "c\n", "d"};
    QTest::newRow("LF CR is two line ends")
        << QByteArray("d\n\re\n") << QByteArrayList{"d\n", "\r", "e\n"};
    QTest::newRow("a byte-order mark, Ctrl-Z and NUL are bytes")
        << QByteArray("\xEF\xBB\xBF"
                      "a\x1A\0b\r\n\x1A",
                      10)
        << QByteArrayList{QByteArray("\xEF\xBB\xBF"
                                     "a\x1A\0b\r\n",
                                     9),
                          "\x1A"};
    QTest::newRow("CR LF split by the buffer boundary")
        << beforeBoundary + "\r\nb" << QByteArrayList{beforeBoundary + "\r\n", "b"};
    QTest::newRow("CR at the buffer boundary ends the file")
        << beforeBoundary + "\r" << QByteArrayList{beforeBoundary + "\r"};
    QTest::newRow("NUL buffers into a long line")
        << longLine + "b" << QByteArrayList{longLine, "b"};
}

// Raw lines keep every byte: joined, they are the file; in parts, the same lines.
void TestTextFile::rawLines()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, expected);
    writeFile(QStringLiteral("raw.txt"), input);

    TextFile file(path(QStringLiteral("raw.txt")));
    file.setRawLines(true);
    QCOMPARE(CountLines(file), expected.size());
    for (const std::size_t budget : {std::size_t{1}, std::size_t{2 * BufferBoundary}}) {
        file.rewind();
        QByteArrayList lines;
        while (!file.atEnd()) {
            QByteArray line;
            while (!file.readLinePart(line, budget)) {
            }
            lines << line;
        }
        QCOMPARE(lines, expected);
    }
}

void TestTextFile::openFaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lockedByWriter");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << "absent.txt" << false << "File not found";
    // Linux reports ENOENT for a missing folder as well as for a missing file, so the errno alone
    // cannot tell this row from the one before.
    QTest::newRow("missing folder") << "no-such-folder/absent.txt" << false << "Invalid filename";
    QTest::newRow("file used as a folder")
        << "present.txt/absent.txt" << false << "Invalid filename";
    QTest::newRow("folder chosen as input") << "folder" << false << "File access denied";
    QTest::newRow("file locked by a writer") << "present.txt" << true << "I/O error 32";
    // The codes without a message of their own are shown by number.
    QTest::newRow("NUL in the name")
        << QStringLiteral("present.txt") + QChar(0) << false << "I/O error 123";
    // 300 characters exceed the 255 bytes that Linux file systems commonly allow for one name.
    QTest::newRow("name too long") << QString(300, u'a') << false << "I/O error 206";
    QTest::newRow("symbolic link loop") << "loop" << false << "I/O error 1921";
}

void TestTextFile::openFaults()
{
    QFETCH(QString, name);
    QFETCH(bool, lockedByWriter);
    QFETCH(QString, message);

    // A writer's exclusive lock, held through a file description of its own.
    int writer = -1;
    if (lockedByWriter) {
        writer = ::open(QFile::encodeName(path(name)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        // LOCK_NB makes a lock that cannot be had fail at once instead of blocking the test.
        QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);
    }
    // The message is kept and the writer closed before the comparison, because a failed QCOMPARE
    // returns at once and would leave present.txt locked for later tests.
    const QString shown = openingMessage(path(name));
    if (writer >= 0)
        ::close(writer);
    QCOMPARE(shown, message);
}

void TestTextFile::noFileHandleLeft()
{
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Use up every handle under a lowered limit; both are given back below.
    rlimit lowered = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges. A
    // small value also keeps the loop below short.
    lowered.rlim_cur = 256;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;)
        taken.push_back(fd);
    // Saved at once, before later calls can overwrite errno.
    const int lastError = errno;

    const QString shown = openingMessage(path(QStringLiteral("present.txt")));

    // Handles and limit are restored before any result is checked, since a failed check would
    // return and leave the remaining tests without handles.
    for (int fd : taken)
        ::close(fd);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QCOMPARE(lastError, EMFILE);
    QCOMPARE(shown, QStringLiteral("Too many open files"));
    // Opens again once handles are free, so the fault above came from the shortage and not from
    // the file.
    QCOMPARE(openingMessage(path(QStringLiteral("present.txt"))), QString());
}

void TestTextFile::otherErrorsGetNoMessageOfTheirOwn()
{
    // The OS errors that mean one of the faults above; every other one must not
    // borrow their messages (or "Read beyond end of file", "Disk full"...).
    const QList<int> meaningful = {ENOENT, ENOTDIR, EMFILE, ENFILE, EACCES, EPERM, EISDIR, EROFS};
    using enum InOutErrorCode;
    const QList<InOutErrorCode> codesWithMessages = {
        FileNotFound, PathNotFound, TooManyOpenFiles,   AccessDenied,
        ReadPastEnd,  DiskFull,     InvalidNumericInput};
    const QByteArray somePath = QFile::encodeName(path(QStringLiteral("present.txt")));
    for (int errorNumber = 1; errorNumber <= 133; ++errorNumber) {
        if (meaningful.contains(errorNumber))
            continue;
        const InOutErrorCode code = InOutError::codeFromErrno(errorNumber, somePath);
        const int number = static_cast<int>(code);
        QVERIFY2(!codesWithMessages.contains(code),
                 qPrintable(QStringLiteral("errno %1 gives code %2").arg(errorNumber).arg(number)));
        // The message must carry the very number of the code, so an unusual fault can still be
        // identified from what is shown.
        QCOMPARE(InOutError(code).message(), QStringLiteral("I/O error %1").arg(number));
    }
}

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
