// The desktop's text for a moment, as the log view stamps its entries: the locale's
// short date, a blank and its long time (without a time zone).
#pragma once

#include <QDateTime>
#include <QString>

QString dateTimeText(const QDateTime& moment);
