/*
 * Fills the model from a parameter dictionary and converts its numeric text without ever failing.
 * A missing key reads as empty text.
 */
#include "shell/InteractiveSchemeURLModel.h"

#include <algorithm>
#include <limits>

void InteractiveSchemeURLModel::loadDict(const QVariantMap &dict)
{
    const auto text = [&dict](const char *key) { return dict.value(QString::fromLatin1(key)).toString(); };
    m_host = text("host");
    m_httpsPort = text("https-port");
    m_user = text("user");
    m_code = text("code");
    // Optional values are reset first, so loading a second dictionary keeps nothing of the first.
    m_password.clear();
    m_store.clear();
    m_serialNumber.clear();
    m_mode = 0;
    if (!text("store").isEmpty())
        m_store = text("store");
    if (!text("sn").isEmpty())
        m_serialNumber = text("sn");
    if (!text("mode").isEmpty())
        m_mode = integerValue(text("mode"));
    // Depends on the mode set just above: with mode 0 a password in the dictionary is ignored.
    if (m_mode == 1)
        m_password = text("password");
}

int InteractiveSchemeURLModel::integerValue(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Counted in the negative range, which holds the one value more.
    constexpr qint64 lowest = std::numeric_limits<int>::min();
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        // "12x" runs 0, -1, -12 and gives 12. "2147483648" fits as a negative and is capped to
        // 2147483647 on return.
        value = value * 10 - (text.at(i).unicode() - u'0');
        if (value < lowest) {
            value = lowest;
            break;
        }
    }
    if (negative)
        return int(value);
    return int(std::min<qint64>(-value, std::numeric_limits<int>::max()));
}
