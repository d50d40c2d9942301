/*
 * Checks the text before anything is opened: only a valid http or https URL with a host becomes a
 * web link. A mail address becomes the path of a mailto URL.
 */
#include "ui/desktop/ShellLinks.h"

#include "ui/desktop/DefaultHandler.h"

std::optional<QUrl> webLink(const std::string& text) {
    // Strict mode leaves a malformed address invalid rather than repairing it, and the surrounding
    // spaces are trimmed first.
    const QUrl url(QString::fromStdString(text).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QUrl mailLink(const std::string& address) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // Decoded mode: '?', '#' and '%' are the address's own characters and get escaped.
    url.setPath(QString::fromStdString(address), QUrl::DecodedMode);
    return url;
}

bool openWebAddress(const std::string& text) {
    const std::optional<QUrl> link = webLink(text);
    // Text that is not a web link never reaches the handler.
    return link && openInDefaultHandler(*link);
}

bool openMailTo(const std::string& address) {
    return openInDefaultHandler(mailLink(address));
}
