#pragma once
// The SatNOGS DB's telemetry items kept by a fetch: compact, each (time, frame) once, newest first.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

/**
 * Items of the DB API (objects with at least the strings "timestamp" and "frame"), each held as its
 * compact JSON text, so memory follows the items kept, not the pages they came in. Two items with
 * the same reception time and the same frame (hex compared without case) are one: the first one
 * added stays. An item's time is read as the SatNOGS reader reads it, to the millisecond, so
 * "…T12:00:01Z", "…T12:00:01.000Z" and "…T12:00:01.0002+00:00" are the same time, "…T12:00:01.5Z"
 * another.
 */
class SatnogsItemSet final
{
public:
    /** What add did with one item. */
    enum class Added {
        New, ///< kept
        Repeated, ///< the same time and frame were already there
        Invalid, ///< not an object with the strings "timestamp" (a valid time) and "frame"
        Outside, ///< a valid item whose time is outside the range set (not kept)
    };

    /**
     * Only items from first to last (UTC seconds, "yyyy-MM-dd HH:mm:ss", both included) are kept
     * from now on; empty texts take the bound away.
     */
    void setRange(const QString &first, const QString &last);

    Added add(const QJsonValue &item);
    /** Every item of other, in its order, as add does; returns how many were new. */
    qsizetype merge(const SatnogsItemSet &other);

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }

    /** The latest reception time held, as "yyyy-MM-dd HH:mm:ss" (UTC); empty when there is none. */
    QString newestTime() const;

    /**
     * A JSON array of every item, newest first (items of the same millisecond in the order added), then
     * the elements of others as they are (compact JSON texts, for elements kept without being items).
     */
    QByteArray toJsonArray(const QList<QByteArray> &others = {}) const;

private:
    struct Item {
        QByteArray key; ///< "yyyy-MM-dd HH:mm:ss.zzz UTC" then the frame in lower case
        QByteArray json; ///< the item, compact
    };
    QList<Item> m_items;
    QSet<QByteArray> m_keys; ///< shares its texts with m_items' keys
    QByteArray m_first; ///< the range kept; empty: unbounded
    QByteArray m_last;
};
