#pragma once

#include <QByteArray>
#include <QString>

// A file of the test namespace's /etc (hosts, resolv.conf ...), bound there from
// $VARNELO_TEST_ETC by run-isolated.sh, rewritten in place for the lifetime of
// the object (a new file would not be the one bound on /etc), then put back.
class EtcFile
{
public:
    enum class Mode { Replace, Append };

    EtcFile(const char* name, const QByteArray& text, Mode mode = Mode::Replace);
    ~EtcFile();
    EtcFile(const EtcFile&) = delete;
    EtcFile& operator=(const EtcFile&) = delete;

    bool written() const { return m_written; }
    // Replaces the text again, still put back at the end.
    bool rewrite(const QByteArray& text) const;

private:
    QString m_path;
    QByteArray m_before;
    bool m_written = false;
};
