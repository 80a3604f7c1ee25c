// Real OS faults met by "Save Listbox As" (one table) and "Select Input File"
// (another). Each case runs in the test's private mount namespace (mounts are
// undone after it) and gives back every limit it lowers. Every case starts from a
// list made by an earlier batch and an output file of known bytes, and must show
// its exact message once, keep the list, leave that file as it was and no
// temporary file: one check for both tables.

#include "BatchWindow.h"
#include "DnsServer.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

enum class SaveFault {
    ReadOnlyFolder,  // the output's folder is a read-only bind mount
    FullDisk,        // a 64 KiB tmpfs, far too small for the output
    DiskAlreadyFull, // a tmpfs with no free block at all
    TinyDisk,        // a 64 KiB tmpfs; the output's size is set against its free space
    MissingFolder,   // the output's folder does not exist
    FileSizeLimit,   // RLIMIT_FSIZE below the output's size, SIGXFSZ ignored
    NoHandleToSave,  // RLIMIT_NOFILE used up before the output is created
};

enum class ReadFault {
    NoHandleToOpen,   // RLIMIT_NOFILE used up before the input is opened
    NoHandleToLookUp, // RLIMIT_NOFILE used up while a batch looks names up
    InputRemoved,     // the input file is deleted while a batch reads it
    InputTruncated,   // the input file is cut short while a batch reads it
    FolderAsInput,    // a folder chosen as the input file
};

constexpr qsizetype PreviousOutputSize = 16 * 1024;

// The existing output file: 16 KiB of known bytes, a quarter of the tiny disk.
QByteArray previousOutput()
{
    QByteArray bytes;
    while (bytes.size() < PreviousOutputSize)
        bytes += "an earlier result line, kept as it was\r\n";
    return bytes.left(PreviousOutputSize);
}

// Input lines whose batch list saves to exactly `outputBytes` bytes (at least 17):
// lines of 100 saved bytes, the last one taking the rest. No line is an address,
// so nothing is looked up.
QByteArray inputForOutput(qint64 outputBytes)
{
    QByteArray input;
    for (int i = 0; outputBytes > 0; ++i) {
        const qint64 saved = outputBytes >= 200 ? 100 : outputBytes;
        input += ("item " + QByteArray::number(i) + ' ')
                     .leftJustified(saved - BatchGap.size() - 2, 'x') +
                 "\r\n";
        outputBytes -= saved;
    }
    return input;
}

// `count` lines of 13 bytes each ("line 000042" CR LF), so that line k starts at
// byte 13 k. No line is an address.
constexpr qint64 NumberedLineSize = 13;
QByteArray numberedLine(int k)
{
    return "line " + QByteArray::number(k).rightJustified(6, '0');
}
QByteArray numberedLines(int count)
{
    QByteArray bytes;
    for (int k = 0; k < count; ++k)
        bytes += numberedLine(k) + "\r\n";
    return bytes;
}

// An address whose answers the test holds at the server's gate, so that its
// lookups stay in flight; and one answered at once.
const QByteArray HeldAddress = "203.0.113.200";
const QByteArray HeldName = "r200.example";
const QByteArray QuickAddress = "203.0.113.250";
const QByteArray QuickName = "r250.example";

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

// Takes every free file handle below Ceiling when made, so that handles opened
// meanwhile lie above it; exhaust() then lowers the soft limit to Ceiling and no
// new handle can be had, even when one above is closed. All given back when it goes.
class NoFileHandles
{
public:
    static constexpr int Ceiling = 64; // above the few handles an event loop polls
    NoFileHandles()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= Ceiling)
                ::close(fd);
            if (fd < 0 || fd >= Ceiling)
                break;
            m_taken.push_back(fd);
        }
    }
    ~NoFileHandles()
    {
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
        for (int fd : m_taken)
            ::close(fd);
    }
    NoFileHandles(const NoFileHandles&) = delete;
    NoFileHandles& operator=(const NoFileHandles&) = delete;

    // True when no handle is left after lowering the limit.
    bool exhaust()
    {
        rlimit lowered = m_saved;
        lowered.rlim_cur = Ceiling;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return false;
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        return probe < 0 && errno == EMFILE;
    }

private:
    rlimit m_saved{};
    std::vector<int> m_taken;
};

// While it lives no file may grow past `bytes`, and a write past it fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_savedAction);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::sigaction(SIGXFSZ, &m_savedAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    struct sigaction m_savedAction = {};
    bool m_set = false;
};

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

qint64 freeBytes(const QString& folder)
{
    struct statvfs status = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &status) != 0)
        return -1;
    return static_cast<qint64>(status.f_bavail) * static_cast<qint64>(status.f_frsize);
}

// Clicks `buttonName` and, once its file dialog is open, runs `before` and then
// answers the dialog with `path`.
void answerAfter(BatchWindow& window, const char* buttonName, const QString& path,
                 const std::function<void()>& before)
{
    bool answered = false;
    WhenModalOpens([&](QWidget* dialog) {
        answered = true;
        before();
        AnswerFileDialog(dialog, path);
    });
    window.button(buttonName)->click();
    QVERIFY(answered);
}

} // namespace

Q_DECLARE_METATYPE(SaveFault)
Q_DECLARE_METATYPE(ReadFault)

// The state a case starts from: an output folder (of the case's kind) holding
// the output file or not, and a window whose list an earlier batch made and whose
// Edit3 an earlier save set.
struct Scene
{
    QTemporaryDir dir;
    QString folder;
    QString target;
    Mounted mounts;
    bool folderMade = false; // false where the folder must not exist
    QStringList entriesBefore;
    std::optional<BatchWindow> window;
    QString earlierInput;
    QString earlierChoice;
    QByteArrayList listBefore;
    bool previousFile = false;
};

class TestIoFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveFaults_data();
    void saveFaults();
    void readFaults_data();
    void readFaults();

private:
    // Makes the output folder (as `fault` needs it) and the earlier state.
    void prepare(Scene& scene, std::optional<SaveFault> fault, bool previousFile, qint64 listBytes);
    // The one message `shown` ("" for none), the list and the output file intact:
    // the list holds its earlier items and `added`, Edit2 shows `inputShown`, the
    // output holds the list when `saved`, else what it held; nothing else is left
    // in its folder, and the list still saves elsewhere.
    void checkIntact(Scene& scene, const MessageBoxes& boxes, const QString& shown, bool saved,
                     const QByteArrayList& added, const QString& inputShown);

    std::unique_ptr<TestDnsServer> m_server;
};

void TestIoFaults::initTestCase()
{
    // Mounts must stay inside the private namespace that run-isolated.sh makes.
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("cannot mount in this namespace");
    m_server = std::make_unique<TestDnsServer>();
    QVERIFY(m_server->isRunning());

    // Under UBSan the first check of an object's dynamic type needs a pipe, which
    // fails while no file handle is left and is then reported as a bad object. The
    // error paths and the DNS button run once here, with handles, so that the cases
    // without handles meet only types checked already.
    QTemporaryDir dir;
    BatchWindow window;
    MessageBoxes boxes;
    window.selectInputFile(dir.filePath(QStringLiteral("absent.txt")));
    WriteFile(dir.filePath(QStringLiteral("empty.txt")), {});
    window.selectInputFile(dir.filePath(QStringLiteral("empty.txt")));
    window.saveListAs(dir.filePath(QStringLiteral("absent/results.txt")));
    window.edit("Edit1")->setText(QString::fromLatin1(HeldAddress));
    window.button("Button1")->click();
    QCOMPARE(boxes.shown().size(), 2);
}

void TestIoFaults::prepare(Scene& scene, std::optional<SaveFault> fault, bool previousFile,
                           qint64 listBytes)
{
    QVERIFY(scene.dir.isValid());
    scene.folder = scene.dir.filePath(QStringLiteral("target"));
    scene.folderMade = fault != SaveFault::MissingFolder;
    if (scene.folderMade)
        QVERIFY(QDir().mkpath(scene.folder));
    if (fault == SaveFault::FullDisk || fault == SaveFault::DiskAlreadyFull ||
        fault == SaveFault::TinyDisk)
        QVERIFY(scene.mounts.tmpfs(scene.folder, "size=64k"));
    scene.target = QDir(scene.folder).filePath(QStringLiteral("results.txt"));
    scene.previousFile = previousFile;
    if (previousFile)
        WriteFile(scene.target, previousOutput());
    if (fault == SaveFault::DiskAlreadyFull) {
        QFile filler(QDir(scene.folder).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        QCOMPARE(freeBytes(scene.folder), 0);
    }
    if (fault == SaveFault::TinyDisk)
        QCOMPARE(freeBytes(scene.folder), 64 * 1024 - PreviousOutputSize);
    if (fault == SaveFault::ReadOnlyFolder)
        QVERIFY(scene.mounts.readOnly(scene.folder));
    scene.entriesBefore = scene.folderMade ? entries(scene.folder) : QStringList();

    // The earlier batch and an earlier save give the list and Edit3 their state.
    BatchWindow& window = scene.window.emplace();
    scene.earlierInput = scene.dir.filePath(QStringLiteral("earlier-input.txt"));
    WriteFile(scene.earlierInput, inputForOutput(listBytes));
    window.selectInputFile(scene.earlierInput);
    scene.earlierChoice = scene.dir.filePath(QStringLiteral("earlier.txt"));
    window.saveListAs(scene.earlierChoice);
    scene.listBefore = ItemBytes(window.list("ListBox1"));
    QCOMPARE(CrLfLines(scene.listBefore).size(), listBytes);
    // The rows painted once before any fault: the sanitizer's first check of an
    // object's type opens a pipe, which a fault that takes every handle denies.
    window.list("ListBox1")->grab();
}

void TestIoFaults::checkIntact(Scene& scene, const MessageBoxes& boxes, const QString& shown,
                               bool saved, const QByteArrayList& added, const QString& inputShown)
{
    BatchWindow& window = *scene.window;
    QCOMPARE(boxes.shown(),
             shown.isEmpty() ? QStringList() : QStringList{QStringLiteral("ErrorBox: ") + shown});
    QCOMPARE(ItemBytes(window.list("ListBox1")), scene.listBefore + added);
    QCOMPARE(window.edit("Edit2")->text(), inputShown);
    QCOMPARE(window.edit("Edit3")->text(), saved ? scene.target : scene.earlierChoice);
    if (saved)
        QCOMPARE(ReadFile(scene.target), CrLfLines(scene.listBefore));
    else if (scene.previousFile)
        QCOMPARE(ReadFile(scene.target), previousOutput());
    // No partial or temporary file is left behind.
    if (scene.folderMade)
        QCOMPARE(entries(scene.folder), scene.entriesBefore);
    else
        QVERIFY(!QFileInfo::exists(scene.folder));
    // Nothing of the list is lost: it still saves where it can.
    const QString elsewhere = scene.dir.filePath(QStringLiteral("elsewhere.txt"));
    window.saveListAs(elsewhere);
    QCOMPARE(ReadFile(elsewhere), CrLfLines(scene.listBefore + added));
}

void TestIoFaults::saveFaults_data()
{
    QTest::addColumn<SaveFault>("fault");
    QTest::addColumn<bool>("previousFile");
    // The saved size of the list that the earlier batch makes.
    QTest::addColumn<qint64>("listBytes");
    // The one message expected, "" for none; %1 is the output's name.
    QTest::addColumn<QString>("message");

    const QString cannotCreate = QStringLiteral("Cannot create file %1.");
    const QString writeError = QStringLiteral("Stream write error.");
    const qint64 big = 200'000; // far past the tiny disk and the file size limit
    const qint64 small = 300;
    // With the 16 KiB previous file the tiny disk has 48 KiB free.
    const qint64 tinyFree = 64 * 1024 - PreviousOutputSize;

    QTest::newRow("read-only folder, file there")
        << SaveFault::ReadOnlyFolder << true << big << cannotCreate;
    QTest::newRow("read-only folder, new file")
        << SaveFault::ReadOnlyFolder << false << big << cannotCreate;
    QTest::newRow("full disk, file there") << SaveFault::FullDisk << true << big << writeError;
    QTest::newRow("full disk, new file") << SaveFault::FullDisk << false << big << writeError;
    QTest::newRow("disk already full, short list")
        << SaveFault::DiskAlreadyFull << true << small << writeError;
    QTest::newRow("free space one byte below the output")
        << SaveFault::TinyDisk << true << tinyFree + 1 << writeError;
    QTest::newRow("free space exactly the output")
        << SaveFault::TinyDisk << true << tinyFree << QString();
    QTest::newRow("free space one byte past the output")
        << SaveFault::TinyDisk << true << tinyFree - 1 << QString();
    QTest::newRow("missing folder") << SaveFault::MissingFolder << false << big << cannotCreate;
    QTest::newRow("file size limit") << SaveFault::FileSizeLimit << true << big << writeError;
    QTest::newRow("no file handle to save")
        << SaveFault::NoHandleToSave << true << small << cannotCreate;
}

void TestIoFaults::saveFaults()
{
    QFETCH(SaveFault, fault);
    QFETCH(bool, previousFile);
    QFETCH(qint64, listBytes);
    QFETCH(QString, message);

    Scene scene;
    prepare(scene, fault, previousFile, listBytes);
    if (QTest::currentTestFailed())
        return;
    BatchWindow& window = *scene.window;
    MessageBoxes boxes;
    if (fault == SaveFault::FileSizeLimit) {
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isSet());
        window.saveListAs(scene.target);
    } else if (fault == SaveFault::NoHandleToSave) {
        NoFileHandles handles;
        bool exhausted = false;
        answerAfter(window, "Button4", scene.target, [&] { exhausted = handles.exhaust(); });
        QVERIFY(exhausted);
    } else {
        window.saveListAs(scene.target);
    }

    const QString shown =
        message.contains(QLatin1String("%1")) ? message.arg(scene.target) : message;
    checkIntact(scene, boxes, shown, shown.isEmpty(), {}, scene.earlierInput);
}

void TestIoFaults::readFaults_data()
{
    QTest::addColumn<ReadFault>("fault");
    // The one message expected, "" for none.
    QTest::addColumn<QString>("message");

    QTest::newRow("no file handle to open the input")
        << ReadFault::NoHandleToOpen << QStringLiteral("Too many open files.");
    QTest::newRow("no file handle during lookups") << ReadFault::NoHandleToLookUp << QString();
    QTest::newRow("input removed during the batch") << ReadFault::InputRemoved << QString();
    QTest::newRow("input truncated during the batch") << ReadFault::InputTruncated << QString();
    QTest::newRow("folder as input")
        << ReadFault::FolderAsInput << QStringLiteral("File access denied.");
}

void TestIoFaults::readFaults()
{
    QFETCH(ReadFault, fault);
    QFETCH(QString, message);

    Scene scene;
    prepare(scene, std::nullopt, true, 300);
    if (QTest::currentTestFailed())
        return;
    BatchWindow& window = *scene.window;
    const QByteArrayList& listBefore = scene.listBefore;
    QTemporaryDir& dir = scene.dir;
    MessageBoxes boxes;
    const QString input = dir.filePath(QStringLiteral("input.txt"));
    QByteArrayList added; // the items the command under fault must add
    QString inputShown = scene.earlierInput;
    if (fault == ReadFault::NoHandleToOpen) {
        WriteFile(input, numberedLines(3));
        NoFileHandles handles;
        bool exhausted = false;
        answerAfter(window, "Button3", input, [&] { exhausted = handles.exhaust(); });
        QVERIFY(exhausted);
    } else if (fault == ReadFault::NoHandleToLookUp) {
        // Lookups started once no handle is left find no name; none fails otherwise.
        // The first line is answered; the others, each a distinct address (a batch
        // asks each address once), are held until the handles are gone, so the fault
        // comes at row 1 with lookups in flight and the last lookups start after it.
        QByteArrayList heldAddresses;
        for (int n = 200; n > 100; --n)
            heldAddresses << "203.0.113." + QByteArray::number(n);
        const int Lines = 1 + int(heldAddresses.size());
        WriteFile(input, CrLfLines(QByteArrayList{QuickAddress} + heldAddresses));
        for (const QByteArray& address : heldAddresses)
            m_server->hold(address);
        // getnameinfo opens a socket for each lookup; the DNS engine keeps the
        // sockets it has, so only the former fails for want of a handle.
        window.useResolver("ResolverSystem1");
        // Taken before the batch, so that the sockets of lookups in flight lie above
        // the limit and give no handle back when they close.
        std::optional<NoFileHandles> handles(std::in_place);
        bool exhausted = false;
        bool heldArrived = false;
        int rowsThen = -1;
        QByteArrayList singleItems;
        WhenRowsAppear trigger(window.batchList(), [&] {
            rowsThen = window.batchList()->rowCount() - int(listBefore.size());
            heldArrived = m_server->waitForQuery(HeldAddress);
            exhausted = handles->exhaust();
            window.edit("Edit1")->setText(QString::fromLatin1(HeldAddress));
            window.button("Button1")->click();
            singleItems << Items(window.list("ListBox2")).value(0).toLatin1();
            m_server->releaseAll();
        });
        window.selectInputFile(input);
        handles.reset();
        QVERIFY(exhausted);
        QVERIFY(heldArrived);
        QCOMPARE(rowsThen, 1);
        QCOMPARE(singleItems, QByteArrayList{HeldAddress + SingleGap});
        // Each line got its item in order, named or (once no handle was left) not.
        const QByteArrayList items = ItemBytes(window.list("ListBox1")).mid(listBefore.size());
        QCOMPARE(items.size(), Lines);
        QCOMPARE(items.first(), QuickAddress + BatchGap + QuickName);
        for (int row = 1; row < Lines; ++row) {
            const QByteArray& address = heldAddresses[row - 1];
            if (items[row] != address + BatchGap)
                QCOMPARE(items[row], address + BatchGap + 'r' + address.mid(10) + ".example");
        }
        QCOMPARE(items.last(), heldAddresses.last() + BatchGap);
        window.useResolver("ResolverAuto1");
        added = items;
        inputShown = input;
        // With handles back, names are found again.
        window.button("Button1")->click();
        QCOMPARE(Items(window.list("ListBox2")).value(1).toLatin1(),
                 HeldAddress + SingleGap + HeldName);
    } else if (fault == ReadFault::InputRemoved || fault == ReadFault::InputTruncated) {
        // Far more lines than a batch reads ahead of those it shows.
        constexpr int Lines = 200'000;
        constexpr int BeyondReadAhead = 20'000;
        WriteFile(input, numberedLines(Lines));
        int rowsThen = -1;
        int kept = Lines;
        WhenRowsAppear trigger(window.batchList(), [&] {
            rowsThen = window.batchList()->rowCount() - int(listBefore.size());
            if (fault == ReadFault::InputRemoved) {
                QVERIFY(QFile::remove(input));
            } else {
                // Cut at a line end well past anything read so far.
                kept = std::min(rowsThen + BeyondReadAhead, Lines);
                QVERIFY(QFile::resize(input, kept * NumberedLineSize));
            }
        });
        window.selectInputFile(input);
        QVERIFY2(rowsThen > 0 && rowsThen + BeyondReadAhead < Lines,
                 qPrintable(QString::number(rowsThen)));
        // Removed: the open file is still read to its end. Truncated: the batch
        // ends at the new end, without a message.
        for (int k = 0; k < kept; ++k)
            added << numberedLine(k) + BatchGap;
        inputShown = input;
    } else if (fault == ReadFault::FolderAsInput) {
        const QString chosen = dir.filePath(QStringLiteral("a-folder"));
        QVERIFY(QDir().mkpath(chosen));
        bool stayedOpen = false;
        WhenModalOpens([&](QWidget* dialog) {
            // A folder typed into the name box opens it in the dialog, which stays up;
            // a dialog that hands the folder back reaches the file error.
            AnswerFileDialog(dialog, chosen);
            auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
            stayedOpen = fileDialog->isVisible() &&
                         fileDialog->directory().absolutePath() == QDir(chosen).absolutePath();
            static_cast<QDialog*>(fileDialog)->done(QDialog::Accepted);
        });
        window.button("Button3")->click();
        QVERIFY(stayedOpen);
    }

    checkIntact(scene, boxes, message, false, added, inputShown);
}

QTEST_MAIN(TestIoFaults)
#include "tst_iofaults.moc"
