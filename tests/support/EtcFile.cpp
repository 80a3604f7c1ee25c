#include "EtcFile.h"

#include <QFile>

EtcFile::EtcFile(const char* name, const QByteArray& text, Mode mode)
    : m_path(qEnvironmentVariable("VARNELO_TEST_ETC") + QLatin1Char('/') + QLatin1String(name))
{
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        m_before = file.readAll();
    m_written = rewrite(mode == Mode::Append ? m_before + text : text);
}

EtcFile::~EtcFile()
{
    rewrite(m_before);
}

bool EtcFile::rewrite(const QByteArray& text) const
{
    QFile file(m_path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
