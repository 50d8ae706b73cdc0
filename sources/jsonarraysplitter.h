#pragma once
// Taking the SatNOGS DB API's answer (a JSON array of telemetry objects) apart as it streams past.
//
//   [{"frame": "A0B2...", "timestamp": "2021-01-05T22:28:09Z", "observer": ...}, ...]

#include <QByteArray>
#include <QString>

#include <functional>

/** Whether c is white space between JSON tokens. */
inline bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/**
 * Takes the DB API's answer apart as it streams past: "[", objects separated by ",", "]". Each
 * object's text is handed to Qt's JSON reader on its own, so memory stays at one object.
 */
class JsonArraySplitter final
{
public:
    /** Called with each object's "timestamp", "frame" and "observer" (empty when missing or not a text). */
    using ObjectHandler
        = std::function<void(const QByteArray &timestamp, const QByteArray &frame, const QByteArray &observer)>;

    /** Longer objects end the array: no real telemetry object comes near. */
    explicit JsonArraySplitter(qsizetype maxObjectLength, ObjectHandler onObject)
        : m_maxObjectLength(maxObjectLength)
        , m_onObject(std::move(onObject))
    { }

    /** Returns false once the text cannot be such an array (error() says why). */
    bool feed(const char *p, qsizetype n);

    /** The end of the text: false unless the array was closed (error() says why). */
    bool finish();

    const QString &error() const { return m_error; }

private:
    enum class State { BeforeArray, FirstElement, Element, AfterElement, InObject, AfterArray };

    bool fail(const QString &error);

    const char *scanObject(const char *p, const char *end);

    void takeObject();

    qsizetype m_maxObjectLength;
    ObjectHandler m_onObject;
    State m_state = State::BeforeArray;
    QByteArray m_object;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
    qsizetype m_elements = 0;
    QString m_error;
};
