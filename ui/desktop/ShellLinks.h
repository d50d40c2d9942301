// The tool's links, opened in the desktop's default handler as the shell's "open" verb
// does: a web address (Help..., the maker's site) and a new mail to an address. The
// addresses are settings a user may change, so only what a link is meant to be is
// handed on: a web address must be http or https (anything else, a local file or a
// program included, is not opened), and a mail address goes into the mailto link as
// its address alone, so it cannot add headers, a body or attachments. Nothing is
// reported; a link that cannot be opened does nothing. UI thread only.
#pragma once

#include <QUrl>
#include <optional>
#include <string>

// The link for text when it is an http or https address.
std::optional<QUrl> webLink(const std::string& text);
// "mailto:" and the address, with every character that would start a query or a
// fragment escaped.
QUrl mailLink(const std::string& address);

// True when the desktop's handler was started.
bool openWebAddress(const std::string& text);
bool openMailTo(const std::string& address);
