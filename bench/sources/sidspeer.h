#pragma once
// A SIDS stand-in for the forwarding benchmarks: an HTTP/1.1 server on its own thread.

#include "tests/support/httppoststandin.h"

#include <QMetaObject>
#include <QThread>

#include <atomic>

/** The SIDS stand-in on its own thread, answering 201 to every post. */
class SidsPeer
{
public:
    SidsPeer()
        : m_standIn([this](const PostRequest &) {
            m_posts.fetch_add(1, std::memory_order_relaxed);
            return PostAnswer { 201, "{}" };
        })
    {
        m_standIn.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_standIn, [this] { m_port = m_standIn.listen(); }, Qt::BlockingQueuedConnection);
    }
    ~SidsPeer()
    {
        QMetaObject::invokeMethod(
            &m_standIn, [this] { m_standIn.close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }
    qint64 posts() const { return m_posts.load(); }

private:
    QThread m_thread;
    HttpPostStandIn m_standIn;
    quint16 m_port = 0;
    std::atomic<qint64> m_posts { 0 };
};
