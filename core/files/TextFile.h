#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// Reads a text file line by line through a buffer, never the whole file at once.
// CR LF, CR alone and LF alone each end a line; the first Ctrl-Z ends the input;
// a line is cut at its first NUL; a UTF-8 byte-order mark at the very start of
// the file is skipped. Every failure throws InOutError. Raw lines (setRawLines)
// keep every byte instead.
class TextFile
{
public:
    // Opens `fileName` for reading, with a shared advisory lock.
    explicit TextFile(const QString& fileName);
    // Reads an open descriptor (standard input, which may be a socket that no
    // path reopens) from where it stands; `fd` stays open. `name` is for errors.
    TextFile(int fd, const QString& name);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Lines as their bytes, from before the first read on: each keeps its line end
    // (CR LF, CR or LF; none on a last line without one), and no byte is dropped
    // (no NUL cut; a Ctrl-Z or a byte-order mark is a byte like any other), so the
    // lines joined give the input back byte for byte.
    void setRawLines(bool raw) { m_raw = raw; }

    // Starts over at the beginning of the file.
    void rewind();
    // True at the physical end of the file or at a Ctrl-Z (raw lines: only the former).
    bool atEnd();
    // The next line without its line end (raw lines: with it); empty at the end of
    // the input.
    QByteArray readLine();
    // Passes over the next line as readLine() does, without keeping its bytes.
    void skipLine();
    // Reads on in the current line, at most about `budget` bytes of it, appending
    // them to `line` (a line given in parts gives the same bytes as readLine(),
    // NUL cut included). True once the line and its line end are read: a very long
    // line is read over several calls, with other work between them.
    bool readLinePart(QByteArray& line, std::size_t budget);
    // Passes over at most about `budget` bytes of the current line as readLinePart()
    // does, without keeping them. True once the line and its line end are passed.
    bool skipLinePart(std::size_t budget);
    // Whether the next read gives bytes or the end without waiting for a writer:
    // some are held already, or the descriptor has some (a regular file always
    // has). Waits at most `timeoutMs` for that; a signal ends the wait early.
    bool waitUntilReadable(int timeoutMs = 0) const;

private:
    static int checkOpened(int fd);
    // Reads on in the current line and its line end, appending its bytes to `line`
    // if given, until the line ends or at least `budget` bytes are read. True when
    // the line ended.
    bool passLine(QByteArray* line, std::size_t budget);
    bool endsLine(char c) const;
    bool fill();
    [[noreturn]] void fail(int errorNumber) const;

    QByteArray m_path;
    int m_fd = -1;
    std::vector<char> m_buffer;
    std::size_t m_position = 0;
    std::size_t m_length = 0;
    bool m_endOfFile = false;
    // Nothing read since the file's start: a byte-order mark may come next.
    bool m_atStart = true;
    // A NUL came in the line being read in parts: its bytes after it are dropped.
    bool m_cutAtNul = false;
    bool m_raw = false;
};

// Counts the lines that readLine() would give, from the current position,
// calling `afterEachStep` (when given) with the lines counted so far after each
// line, and also every few megabytes within a very long one.
long long CountLines(TextFile& file,
                     const std::function<void(long long counted)>& afterEachStep = {});
