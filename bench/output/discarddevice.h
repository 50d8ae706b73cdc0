#pragma once
// A device for the export benchmarks that counts what is written and keeps nothing: the formatting alone.

#include <QIODevice>

class DiscardDevice final : public QIODevice
{
public:
    DiscardDevice() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        written += length;
        return length;
    }
};
