// Text between the platform's UTF-8 strings and Qt's.
#pragma once

#include <QString>

#include <string>

namespace platform {

inline QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string fromQString(const QString& text) { return text.toStdString(); }
// A title shown as it is: "&" would otherwise mark a mnemonic.
inline QString literalTitle(const std::string& text) { return toQString(text).replace(QLatin1Char('&'), QLatin1String("&&")); }
inline std::string fromLiteralTitle(const QString& text) { return QString(text).replace(QLatin1String("&&"), QLatin1String("&")).toStdString(); }

} // namespace platform
