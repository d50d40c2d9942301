/*
 * Formats a moment as the locale's short date, followed by its long time without a zone.
 */
#include "ui/desktop/DateTimeText.h"

#include <QLocale>
#include <QRegularExpression>

QString dateTimeText(const QDateTime& moment) {
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // For example, "HH:mm:ss t" loses " t" and becomes "HH:mm:ss".
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(moment.time(), timeFormat.trimmed());
}
