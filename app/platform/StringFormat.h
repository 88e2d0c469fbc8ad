#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

// printf-style formatting with object placeholders, so that the application's fixed texts keep
// their original form ("Velmora Corvane Version %@", "%02X:%02X"). "%@" takes any argument and
// prints its description; the numeric conversions take numbers with the usual flags, width and
// precision; "%%" is a percent sign. A missing argument prints nothing.
namespace StringFormat {

struct Arg
{
    enum class Kind { Text, Signed, Unsigned, Double, Pointer };
    Kind kind = Kind::Text;
    QString text;
    qlonglong s = 0;
    qulonglong u = 0;
    double d = 0;
    const void *p = nullptr;
};

// The description "%@" prints: texts as they are, numbers in decimal, maps and lists in the
// nested "{ key = value; }" / "( a, b )" form, dates as "yyyy-MM-dd HH:mm:ss +0000".
QString describe(const QVariant &value);

inline Arg makeArg(const QString &v) { return Arg{Arg::Kind::Text, v, 0, 0, 0, nullptr}; }
inline Arg makeArg(QStringView v) { return makeArg(v.toString()); }
inline Arg makeArg(const char *v) { return makeArg(QString::fromUtf8(v)); }
inline Arg makeArg(const std::string &v) { return makeArg(QString::fromStdString(v)); }
inline Arg makeArg(std::string_view v) { return makeArg(QString::fromUtf8(v.data(), qsizetype(v.size()))); }
inline Arg makeArg(const QVariant &v) { return makeArg(describe(v)); }
inline Arg makeArg(const QByteArray &v) { return makeArg(describe(QVariant(v))); }
inline Arg makeArg(const QVariantMap &v) { return makeArg(describe(QVariant(v))); }
inline Arg makeArg(const QVariantList &v) { return makeArg(describe(QVariant(v))); }
inline Arg makeArg(const QStringList &v) { return makeArg(describe(QVariant(v))); }
inline Arg makeArg(const QDateTime &v) { return makeArg(describe(QVariant(v))); }
inline Arg makeArg(const QUrl &v) { return makeArg(v.toString()); }
inline Arg makeArg(bool v) { return Arg{Arg::Kind::Signed, {}, v ? 1 : 0, v ? 1u : 0u, 0, nullptr}; }
inline Arg makeArg(char v) { return Arg{Arg::Kind::Signed, {}, v, static_cast<qulonglong>(v), 0, nullptr}; }
template <std::signed_integral T>
Arg makeArg(T v) { return Arg{Arg::Kind::Signed, {}, static_cast<qlonglong>(v), static_cast<qulonglong>(v), 0, nullptr}; }
template <std::unsigned_integral T>
Arg makeArg(T v) { return Arg{Arg::Kind::Unsigned, {}, static_cast<qlonglong>(v), static_cast<qulonglong>(v), 0, nullptr}; }
template <std::floating_point T>
Arg makeArg(T v) { return Arg{Arg::Kind::Double, {}, 0, 0, static_cast<double>(v), nullptr}; }
template <typename T>
Arg makeArg(const T *v) { return Arg{Arg::Kind::Pointer, {}, 0, 0, 0, static_cast<const void *>(v)}; }

QString formatArgs(QStringView format, const std::vector<Arg> &args);

} // namespace StringFormat

template <typename... Args>
QString CVFormat(QStringView format, const Args &...args)
{
    return StringFormat::formatArgs(format, std::vector<StringFormat::Arg>{StringFormat::makeArg(args)...});
}

template <typename... Args>
QString CVFormat(const char *format, const Args &...args)
{
    return CVFormat(QStringView(QString::fromUtf8(format)), args...);
}
