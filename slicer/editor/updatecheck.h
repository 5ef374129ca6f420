#pragma once
// What the update check makes of the update server's answers, apart from the dialog that asks and shows: where
// the server is, whether its version is newer than this build, the description text, the download's progress.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// The content is held whole in memory: its download fails when it announces or passes this size.
constexpr qint64 maxUpdateContent = 256 * 1024 * 1024;
// The version is a number: an answer past this size is no version and is refused unread.
constexpr qint64 maxVersionAnswer = 4 * 1024;
// The description is a note of a few paragraphs. One past this size is not shown: laying out megabytes of rich
// text holds the window for as long as a minute.
constexpr qint64 maxUpdateDescription = 64 * 1024;

// Settings key "updateServer": scheme and host of the update server (serverSetting); nothing is asked before
// someone names one. The resources lie under its path "/update/win_dx/", whatever path the setting gives.
QUrl updateBaseUrl();
// A resource ("version", "description", "content", "download.html") under the base address.
QUrl updateResourceUrl(const QString &name);

enum class VersionVerdict {
    NoVersion, // the body is no decimal integer: no answer, an error page, a network failure
    UpToDate,  // not newer than this build
    Newer,     // an update exists
};
// The body is the server's build number, read as QByteArray::toInt reads base 10 (leading blanks and a sign
// allowed), except that a body ending in white space or a line break is no version: the server writes the
// number and nothing else.
VersionVerdict versionVerdict(const QByteArray &body, int localBuild);
// Why a body that arrived is no version, for the user: it is empty, or its beginning with the invisible
// characters spelled out.
QString noVersionReason(const QByteArray &body);

// The description body as text: UTF-8 up to its first zero byte.
QString descriptionText(const QByteArray &body);

// Tables inside tables, as deep as a description shown as rich text may hold them: each level multiplies the time
// Qt takes to lay the text out (20 levels take seconds, 132 never end), where everything else costs by its size.
constexpr int maxDescriptionTableNesting = 4;
// Whether rich text nests its tables at most maxDescriptionTableNesting deep; an opening tag not closed counts.
bool descriptionLayoutBounded(const QString &html);
// Rich text as plain text, in one pass over it: the tags left out, a line break where a block ends, the common
// entities read.
QString descriptionAsPlainText(const QString &html);

// The progress bar's percentage for received of total bytes, rounded down, in 64-bit integers; none when the
// total is not known (0 or less) or received lies outside 0..total.
std::optional<int> progressPercent(qint64 received, qint64 total);
