// Address files as users have them, through the window offscreen and glibc:
// repeated addresses asked once per batch, silent reverse zones, a server that
// refuses beyond a cap, IPv6 lines, a byte-order mark, and the outcome kept
// beside each row.

#include "BatchWindow.h"
#include "ByteListModel.h"
#include "DnsServer.h"
#include "HostileCases.h"
#include "TestDnsServer.h"

#include <QTemporaryDir>

namespace {

const QByteArray Gap(15, ' ');
const QByteArray SingleGap(10, ' ');

QByteArray AddressText(std::uint32_t address)
{
    return QByteArray::number(address >> 24) + '.' + QByteArray::number(address >> 16 & 255) + '.' +
           QByteArray::number(address >> 8 & 255) + '.' + QByteArray::number(address & 255);
}

// The first `count` addresses of the benchmark range that get `reply` when
// `silentPerMille` of the range is silent.
QList<std::uint32_t> BenchmarkAddresses(TestDns::BenchmarkReply reply, int count,
                                        std::uint32_t silentPerMille)
{
    QList<std::uint32_t> found;
    for (std::uint32_t address = TestDns::BenchmarkFirst; found.size() < count; ++address)
        if (TestDns::BenchmarkAnswer(address, silentPerMille) == reply)
            found << address;
    return found;
}

QByteArray BenchmarkName(std::uint32_t address)
{
    return QByteArray::fromStdString(TestDns::BenchmarkName(address));
}

// One row of a list model: its bytes, outcome (-1 for none) and asked address.
struct RowView
{
    QByteArray item;
    int outcome;
    QString asked;

    bool operator==(const RowView&) const = default;
};

QList<RowView> Rows(const QAbstractItemModel* model)
{
    QList<RowView> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QVariant outcome = index.data(ByteListModel::OutcomeRole);
        const QVariant asked = index.data(ByteListModel::AskedAddressRole);
        rows << RowView{index.data().toString().toLocal8Bit(),
                        outcome.isValid() ? outcome.toInt() : -1,
                        asked.isValid() ? asked.toString() : QStringLiteral("<none>")};
    }
    return rows;
}

constexpr int Found = static_cast<int>(LookupOutcome::NameFound);
constexpr int NoName = static_cast<int>(LookupOutcome::NoName);
constexpr int NotAnswered = static_cast<int>(LookupOutcome::NotAnswered);
constexpr int NotAnAddress = static_cast<int>(LookupOutcome::NotAnAddress);

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
template <> char* toString(const RowView& row)
{
    return qstrdup(QByteArray(row.item + " | " + QByteArray::number(row.outcome) + " | " +
                              row.asked.toLatin1())
                       .constData());
}
} // namespace QTest
QT_END_NAMESPACE

class TestRealFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcomeRoles();

private:
    QString input(const QString& name, const QByteArray& bytes) const
    {
        WriteFile(m_dir.filePath(name), bytes);
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<BatchWindow> m_window;
};

void TestRealFiles::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

void TestRealFiles::init()
{
    m_window = std::make_unique<BatchWindow>();
}

void TestRealFiles::cleanup()
{
    m_window.reset();
}

void TestRealFiles::outcomeRoles()
{
    constexpr std::uint32_t SilentPerMille = 100;
    TestDnsServer server({.delayMs = 0, .silentPerMille = SilentPerMille, .maxInFlight = 0});
    QVERIFY(server.isRunning());
    const std::uint32_t named =
        BenchmarkAddresses(TestDns::BenchmarkReply::Name, 1, SilentPerMille).first();
    const std::uint32_t silent =
        BenchmarkAddresses(TestDns::BenchmarkReply::Silent, 1, SilentPerMille).first();
    const QByteArray namedText = AddressText(named);
    const QByteArray silentText = AddressText(silent);
    // The named address again in octal, and one with no record in zero-padded form.
    QByteArray octal = "0306.022";
    for (const int part : {int(named >> 8 & 255), int(named & 255)})
        octal += '.' + QByteArray::number(part, 8).prepend('0');
    const QByteArray padded = "077.1.2.3";

    m_window->selectInputFile(input(QStringLiteral("kinds.txt"), namedText + "\r\n" + silentText +
                                                                     "\r\n" + padded + "\r\n" +
                                                                     octal + "\r\nabc\r\n\r\n"));

    const QList<RowView> expected = {
        {namedText + Gap + BenchmarkName(named), Found, QString::fromLatin1(namedText)},
        {silentText + Gap, NotAnswered, QString::fromLatin1(silentText)},
        {padded + Gap, NoName, QStringLiteral("63.1.2.3")},
        {octal + Gap + BenchmarkName(named), Found, QString::fromLatin1(namedText)},
        {"abc" + Gap, NotAnAddress, QStringLiteral("<none>")},
        {Gap, NotAnAddress, QStringLiteral("<none>")},
    };
    QCOMPARE(Rows(m_window->batchList()), expected);

    // The single lookup keeps an outcome too; rows appended without one have none.
    QAbstractItemModel* single = m_window->list("ListBox2")->model();
    m_window->edit("Edit1")->setText(QStringLiteral("0177.0.0.1"));
    m_window->button("Button1")->click();
    m_window->edit("Edit1")->setText(QStringLiteral("x"));
    m_window->button("Button1")->click();
    static_cast<ByteListModel*>(single)->append(QByteArray("plain row"));
    const QList<RowView> singleRows = {
        {"0177.0.0.1" + SingleGap + "localhost", Found, QStringLiteral("127.0.0.1")},
        {"x" + SingleGap, NotAnAddress, QStringLiteral("<none>")},
        {"plain row", -1, QStringLiteral("<none>")},
    };
    QCOMPARE(Rows(single), singleRows);
}

QTEST_MAIN(TestRealFiles)
#include "tst_realfiles.moc"
