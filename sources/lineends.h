#pragma once
// Finding line ends in a block of text: LF, CR LF or a lone CR, in any mix.

#include <algorithm>
#include <cstring>

/**
 * Finds the next CR or LF in one block of text. Each is searched for once per block and again only
 * once passed, so a text without any CR costs one search for it.
 */
class LineEndFinder final
{
public:
    /** A new block begins: nothing found so far holds. */
    void reset() { m_lf = m_cr = nullptr; }

    /** The first CR or LF at or after p, or end. */
    const char *next(const char *p, const char *end)
    {
        if (m_lf == nullptr || m_lf < p)
            m_lf = find(p, end, '\n');
        if (m_cr == nullptr || m_cr < p)
            m_cr = find(p, end, '\r');
        return std::min(m_lf, m_cr);
    }

private:
    static const char *find(const char *p, const char *end, char c)
    {
        const auto *found = static_cast<const char *>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
        return found ? found : end;
    }

    const char *m_lf = nullptr; // where the next LF (or the block's end) was found
    const char *m_cr = nullptr;
};
