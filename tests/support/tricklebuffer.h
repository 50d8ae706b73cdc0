#pragma once
// A read-only device that hands out its bytes a few at a time, as a pipe does, for the stream readers.

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

class TrickleBuffer final : public QIODevice
{
public:
    /** Every read returns at most piece bytes (at least 1). */
    TrickleBuffer(QByteArray bytes, qint64 piece)
        : m_bytes(std::move(bytes))
        , m_piece(std::max<qint64>(piece, 1))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min({ maxSize, m_piece, qint64(m_bytes.size()) - m_at });
        if (n > 0)
            std::memcpy(data, m_bytes.constData() + m_at, static_cast<std::size_t>(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_piece;
    qint64 m_at = 0;
};
