/*
 * Splits a JSON array into its objects while the text arrives in chunks of any size. feed() walks
 * the punctuation between elements as a small state machine and hands the bytes of each object to
 * scanObject(), which keeps the string, escape and nesting state in members so an object may span
 * several feed() calls. When an object closes, takeObject() parses it on its own and passes three
 * of its fields to the handler, from inside feed(). The first error sticks, so later feed() calls
 * return false at once, and finish() must follow the last chunk to catch an array that never
 * closed.
 */
#include "sources/jsonarraysplitter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

bool JsonArraySplitter::feed(const char *p, qsizetype n)
{
    const char *const end = p + n;
    // Checking m_error here also ends the loop after scanObject() or takeObject() failed part-way
    // through a chunk.
    while (p < end && m_error.isEmpty()) {
        // Handled before the white-space skip, because white space inside an object belongs to its
        // text.
        if (m_state == State::InObject) {
            p = scanObject(p, end);
            continue;
        }
        const char c = *p++;
        if (isJsonSpace(c))
            continue;
        switch (m_state) {
        case State::BeforeArray:
            if (c != '[')
                return fail(QStringLiteral("not a JSON array of telemetry objects"));
            m_state = State::FirstElement;
            break;
        case State::FirstElement:
        case State::Element:
            // "]" closes the array only straight after "[", so "[{},]" fails as an element that is
            // not an object.
            if (c == ']' && m_state == State::FirstElement) {
                m_state = State::AfterArray;
            } else if (c == '{') {
                // Each object starts from fresh scanning state, with its opening brace already in
                // the buffer and counted as depth 1.
                m_state = State::InObject;
                m_object.truncate(0);
                m_object.append('{');
                m_depth = 1;
                m_inString = false;
                m_escape = false;
            } else {
                return fail(QStringLiteral("element %1 of the JSON array is not an object").arg(m_elements + 1));
            }
            break;
        case State::AfterElement:
            if (c == ',')
                m_state = State::Element;
            else if (c == ']')
                m_state = State::AfterArray;
            else
                return fail(QStringLiteral("JSON array broken after element %1").arg(m_elements));
            break;
        case State::AfterArray:
            return fail(QStringLiteral("text after the end of the JSON array"));
        case State::InObject:
            break;
        }
    }
    return m_error.isEmpty();
}

bool JsonArraySplitter::finish()
{
    // Ending while still in an element or inside an object is reported as an unclosed array, and
    // an empty text as not an array.
    if (m_error.isEmpty() && m_state != State::AfterArray)
        fail(m_state == State::BeforeArray ? QStringLiteral("not a JSON array of telemetry objects")
                                           : QStringLiteral("the JSON array is not closed"));
    return m_error.isEmpty();
}

bool JsonArraySplitter::fail(const QString &error)
{
    m_error = error;
    return false;
}

const char *JsonArraySplitter::scanObject(const char *p, const char *end)
{
    const char *const start = p;
    bool closed = false;
    for (; p < end; ++p) {
        const char c = *p;
        // Brackets and quotes inside a string do not change the depth, and an escaped quote does
        // not end the string.
        if (m_inString) {
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"')
                m_inString = false;
        } else if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if ((c == '}' || c == ']') && --m_depth == 0) {
            // Steps past the closing bracket so it is kept in the object's text and the caller
            // resumes on the next byte.
            ++p;
            closed = true;
            break;
        }
    }
    // The limit counts the bytes gathered in earlier chunks; returning end drops the rest of this
    // chunk, and the error then stops feed().
    if (m_object.size() + (p - start) > m_maxObjectLength) {
        fail(QStringLiteral("element %1 of the JSON array is longer than %2 bytes")
                 .arg(m_elements + 1)
                 .arg(m_maxObjectLength));
        return end;
    }
    m_object.append(start, p - start);
    if (closed)
        takeObject();
    return p;
}

void JsonArraySplitter::takeObject()
{
    // Counted before parsing, so the error below numbers elements from 1.
    ++m_elements;
    m_state = State::AfterElement;
    QJsonParseError parsed {};
    const QJsonDocument document = QJsonDocument::fromJson(m_object, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        fail(QStringLiteral("element %1 of the JSON array is not a valid object (%2)")
                 .arg(m_elements)
                 .arg(parsed.errorString()));
        return;
    }
    const QJsonObject object = document.object();
    const QJsonValue timestamp = object.value(QLatin1StringView("timestamp"));
    const QJsonValue frame = object.value(QLatin1StringView("frame"));
    const QJsonValue observer = object.value(QLatin1StringView("observer"));
    // A field that is missing or not a string is passed as an empty array.
    m_onObject(timestamp.isString() ? timestamp.toString().toLatin1() : QByteArray(),
        frame.isString() ? frame.toString().toLatin1() : QByteArray(),
        observer.isString() ? observer.toString().toUtf8() : QByteArray());
}
