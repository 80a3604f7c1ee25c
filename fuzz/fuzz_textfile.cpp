// Fuzzes the line reader: each input becomes the content of a file that TextFile
// counts and reads, and the lines must be those of a naive reference reader.
#include "FuzzCheck.h"
#include "TextFile.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char CtrlZ = 0x1A;

// The lines of `data` by the plain rules, one byte at a time with the whole input
// in memory: a UTF-8 byte-order mark at the very start is skipped, CR LF, CR or
// LF ends a line, the first Ctrl-Z ends the input, a line keeps only what stands
// before its first NUL.
std::vector<QByteArray> ReferenceLines(const QByteArray& data)
{
    std::vector<QByteArray> lines;
    QByteArray line;
    bool lineStarted = false;
    bool cut = false;
    for (qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == CtrlZ)
            break;
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            lineStarted = cut = false;
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
                ++i;
            continue;
        }
        lineStarted = true;
        if (c == '\0')
            cut = true;
        if (!cut)
            line.append(c);
    }
    if (lineStarted)
        lines.push_back(line);
    return lines;
}

// A file in memory that each input overwrites, opened by name like any other file.
class MemoryFile
{
public:
    MemoryFile() : m_fd(memfd_create("varnelo-fuzz-input", MFD_CLOEXEC))
    {
        FUZZ_CHECK(m_fd >= 0);
        m_name = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const QString& name() const { return m_name; }

    void write(const QByteArray& content)
    {
        FUZZ_CHECK(::ftruncate(m_fd, 0) == 0);
        qsizetype done = 0;
        while (done < content.size()) {
            const ssize_t count = ::pwrite(m_fd, content.constData() + done,
                                           std::size_t(content.size() - done), done);
            FUZZ_CHECK(count > 0);
            done += count;
        }
    }

private:
    int m_fd;
    QString m_name;
};

bool HoldsNoLineEndOrStop(const QByteArray& line)
{
    return !line.contains('\r') && !line.contains('\n') && !line.contains('\0') &&
           !line.contains(CtrlZ);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    input.write(content);
    const qsizetype ctrlZ = content.indexOf(CtrlZ);
    const qsizetype usable = ctrlZ < 0 ? content.size() : ctrlZ;

    TextFile file(input.name());

    // Counting pass, then the reading pass from the start, as a batch does.
    const long long count = CountLines(file);
    FUZZ_CHECK(file.atEnd());
    file.rewind();
    std::vector<QByteArray> lines;
    qsizetype textBytes = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        FUZZ_CHECK(HoldsNoLineEndOrStop(line));
        textBytes += line.size();
        lines.push_back(std::move(line));
        // Each line takes at least one byte from before the first Ctrl-Z.
        FUZZ_CHECK(qsizetype(lines.size()) <= usable);
    }
    FUZZ_CHECK(file.readLine().isEmpty());
    FUZZ_CHECK(file.atEnd());

    FUZZ_CHECK(count == qsizetype(lines.size()));
    // The text of the lines and the line ends between them fit before the first Ctrl-Z.
    FUZZ_CHECK(lines.empty() || textBytes + qsizetype(lines.size()) - 1 <= usable);
    FUZZ_CHECK(lines == ReferenceLines(content));

    // Read in parts of a buffer each, the lines are the same.
    file.rewind();
    std::vector<QByteArray> parts;
    while (!file.atEnd()) {
        QByteArray line;
        while (!file.readLinePart(line, 1)) {
        }
        parts.push_back(std::move(line));
    }
    FUZZ_CHECK(parts == lines);

    // Starting over in the middle of the input gives the same count again.
    file.rewind();
    for (std::size_t i = 0; i < lines.size() / 2; ++i)
        FUZZ_CHECK(file.readLine() == lines[i]);
    file.rewind();
    FUZZ_CHECK(CountLines(file) == count);
    return 0;
}
