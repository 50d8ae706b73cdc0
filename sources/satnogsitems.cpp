/*
 * Holds DB telemetry items with no duplicates, keyed by their reception time to the millisecond
 * followed by the frame's hex in lower case. add checks an item, drops it when its second falls
 * outside the set range or its key is already held, and otherwise stores its compact JSON. merge
 * copies another set's items whose keys are new. newestTime and toJsonArray read the time at the
 * front of each key.
 */
#include "sources/satnogsitems.h"

#include "core/receptiontime.h"

#include <QJsonDocument>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Items are keyed by their time to the millisecond, "yyyy-MM-dd HH:mm:ss.zzz UTC": the DB's times carry
// fractions, and frames of the same second keep their order.
constexpr qsizetype TimeTextLength = ReceptionTimeTextLength;
constexpr qsizetype SecondsTextLength = 19; // "yyyy-MM-dd HH:mm:ss"

} // namespace

SatnogsItemSet::Added SatnogsItemSet::add(const QJsonValue &value)
{
    if (!value.isObject())
        return Added::Invalid;
    const QJsonObject item = value.toObject();
    const QJsonValue timestamp = item.value(QLatin1String("timestamp"));
    const QJsonValue frame = item.value(QLatin1String("frame"));
    if (!timestamp.isString() || !frame.isString())
        return Added::Invalid;
    const QString time = receptionTimeText(parseFieldTime(timestamp.toString().toUtf8()), TimeForm::Full);
    // The time is rewritten in one form, and any text of another length is refused as Invalid.
    if (time.size() != TimeTextLength)
        return Added::Invalid;

    QByteArray key = time.toLatin1();
    // Times of this form compare as texts (years of four digits), here to the second.
    const QByteArrayView second = QByteArrayView(key).first(19);
    // Both bounds are inclusive, and an empty bound is not checked: with m_last "2024-03-10
    // 09:53:02", an item at 09:53:03.500 gives Outside.
    if ((!m_first.isEmpty() && second < m_first) || (!m_last.isEmpty() && second > m_last))
        return Added::Outside;
    // Lowering the hex makes frames "A0…" and "a0…" the same key, so the item added first stays.
    key += frame.toString().toLatin1().toLower();
    if (m_keys.contains(key))
        return Added::Repeated;
    m_keys.insert(key);
    m_items.append({ std::move(key), QJsonDocument(item).toJson(QJsonDocument::Compact) });
    return Added::New;
}

void SatnogsItemSet::setRange(const QString &first, const QString &last)
{
    m_first = first.toLatin1();
    m_last = last.toLatin1();
}

qsizetype SatnogsItemSet::merge(const SatnogsItemSet &other)
{
    qsizetype added = 0;
    // An item whose key is already held is skipped, so the item already held stays.
    for (const Item &item : other.m_items) {
        if (m_keys.contains(item.key))
            continue;
        m_keys.insert(item.key);
        m_items.append(item);
        ++added;
    }
    return added;
}

QString SatnogsItemSet::newestTime() const
{
    QByteArrayView newest;
    for (const Item &item : m_items) {
        const QByteArrayView time = QByteArrayView(item.key).first(TimeTextLength);
        if (newest.isEmpty() || time > newest)
            newest = time;
    }
    // With no items, newest stays empty and the result is an empty string.
    return QString::fromLatin1(newest.first(std::min(newest.size(), SecondsTextLength)));
}

QByteArray SatnogsItemSet::toJsonArray(const QList<QByteArray> &others) const
{
    std::vector<qsizetype> order(static_cast<std::size_t>(m_items.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Only the time part is compared, so the frame never affects the order, and the stable sort
    // keeps items of the same millisecond in the order they were added.
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        return QByteArrayView(m_items[a].key).first(TimeTextLength)
            > QByteArrayView(m_items[b].key).first(TimeTextLength);
    });

    // Memory reserved ahead: each element plus its two-character separator, plus two.
    qsizetype total = 2;
    for (const Item &item : m_items)
        total += item.json.size() + 2;
    for (const QByteArray &other : others)
        total += other.size() + 2;
    QByteArray out;
    out.reserve(total);
    out.append('[');
    for (std::size_t i = 0; i < order.size(); ++i) {
        out.append(i == 0 ? "\n" : ",\n");
        out.append(m_items[order[i]].json);
    }
    for (qsizetype i = 0; i < others.size(); ++i) {
        // The first element of the whole array gets only a line break, so others follow the items
        // with a comma only when there are items.
        out.append(order.empty() && i == 0 ? "\n" : ",\n");
        out.append(others[i]);
    }
    out.append("\n]\n");
    return out;
}
