#pragma once
// Links that the catalogue service hands out (video, note, interview, chart and production
// addresses) are kept as data. A screen opens one only through openableLink(): an http or
// https address with a host, or a mailto address; anything else (javascript:, file:, data:,
// a custom scheme, a relative path) is never opened. Any thread.

#include <QString>
#include <QUrl>
#include <optional>

std::optional<QUrl> openableLink(const QString& text);
// openableLink() narrowed to web pages: what notes, charts and videos open. A mail address
// may carry headers (an attachment naming a local file) that the mail program acts on.
std::optional<QUrl> webLink(const QString& text);
