/*
 * Builds the update server's addresses and turns its raw answers into values to compare or show.
 * The functions keep no state between calls. A version body goes to versionVerdict, and
 * noVersionReason makes one that is no number readable. A description is decoded by
 * descriptionText; descriptionLayoutBounded then judges its table nesting and
 * descriptionAsPlainText strips its markup, both reading tags through tagName so that they agree
 * on what a tag is.
 */
#include "slicer/editor/updatecheck.h"

#include "common/filedownloader.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <algorithm>
#include <limits>

QUrl updateBaseUrl()
{
    const QUrl server(serverSetting("updateServer", "update.pylmar"), QUrl::TolerantMode);
    // A reference that begins with a slash replaces the whole path: a setting with path "/a/b"
    // still ends at "/update/win_dx/" on the same host.
    return server.resolved(QUrl("/update/win_dx/"));
}

QUrl updateResourceUrl(const QString &name)
{
    // The base must keep its trailing slash, or "version" would replace "win_dx" instead of being
    // added below it.
    return updateBaseUrl().resolved(QUrl(name));
}

VersionVerdict versionVerdict(const QByteArray &body, int localBuild)
{
    // The white space that toInt skips after the digits.
    if (!body.isEmpty() && QByteArray(" \t\n\v\f\r").contains(body.back()))
        return VersionVerdict::NoVersion;
    bool ok = false;
    // A number outside the range of int also clears ok and so counts as no version.
    const int version = body.toInt(&ok, 10);
    if (!ok)
        return VersionVerdict::NoVersion;
    // An equal build is up to date: with local build 120, "120" gives UpToDate and "121" gives
    // Newer.
    return version > localBuild ? VersionVerdict::Newer : VersionVerdict::UpToDate;
}

QString noVersionReason(const QByteArray &body)
{
    if (body.isEmpty())
        return "The server's answer is empty.";
    // Counted in bytes before decoding, so a multi-byte character may be cut in two at the end.
    // The escapes come later and can make the shown text longer than 40 characters.
    constexpr int shownBytes = 40;
    QString shown;
    for (const QChar c : QString::fromUtf8(body.left(shownBytes))) {
        // The three common controls are tested before isPrint, which would otherwise send a line
        // break to the hexadecimal form "\x0a".
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c.isPrint())
            shown += c;
        else
            shown += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
    }
    if (body.size() > shownBytes)
        shown += "...";
    return QString("The server's answer is not a build number: \"%1\"").arg(shown);
}

QString descriptionText(const QByteArray &body)
{
    // Without a zero byte indexOf gives -1 and the whole body is used.
    const int end = body.indexOf('\0');
    return QString::fromUtf8(end < 0 ? body : body.left(end));
}

namespace {

// The tag's name from the text after its '<', lower case, with the '/' of a closing tag; Qt reads "< / table"
// as "</table>".
QString tagName(const QString &html, int at)
{
    const auto skipSpace = [&] {
        while (at < html.size() && html.at(at).isSpace())
            ++at;
    };
    QString name;
    skipSpace();
    if (at < html.size() && html.at(at) == '/') {
        name = "/";
        ++at;
        skipSpace();
    }
    // The name stops at the first character that is no letter or digit: "br/" gives "br", and a
    // comment's "!--" gives an empty name.
    const int begin = at;
    while (at < html.size() && html.at(at).isLetterOrNumber())
        ++at;
    return name + html.mid(begin, at - begin).toLower();
}

} // namespace

bool descriptionLayoutBounded(const QString &html)
{
    int depth = 0;
    for (int at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) {
        const QString name = tagName(html, at + 1);
        // The depth rises only for an opening table tag, and the fifth level open at once ends the
        // scan.
        if (name == "table" && ++depth > maxDescriptionTableNesting)
            return false;
        // A stray closing tag must not push the depth below zero: one of them before five nested
        // tables would let the count end at 4 and pass.
        if (name == "/table" && depth > 0)
            --depth;
    }
    return true;
}

QString descriptionAsPlainText(const QString &html)
{
    static const QStringList breaking = {"br", "p",  "/p", "div", "/div", "tr",  "li",  "h1",  "h2",  "h3",
                                         "h4", "h5", "h6", "/h1", "/h2",  "/h3", "/h4", "/h5", "/h6", "/table"};
    static const QList<QPair<QString, QString>> entities = {{"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
                                                            {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    QString text;
    text.reserve(html.size());
    bool space = false; // white space waits until a visible character follows
    for (int at = 0; at < html.size();) {
        const QChar c = html.at(at);
        if (c == '<') {
            const int end = html.indexOf('>', at);
            const QString name = tagName(html, at + 1);
            const bool lineStart = text.isEmpty() || text.endsWith('\n');
            // No break is added at the start of a line, so "</p><p>" between two paragraphs gives
            // one line break and no empty line.
            if (breaking.contains(name) && !lineStart) {
                text += '\n';
                space = false;
            } else if (name == "td" || name == "th") {
                // Cells side by side.
                space = !lineStart;
            }
            // A tag that is never closed swallows the rest of the text.
            at = end < 0 ? html.size() : end + 1;
            continue;
        }
        if (c.isSpace()) {
            space = !text.isEmpty() && !text.endsWith('\n');
            ++at;
            continue;
        }
        if (space)
            text += ' ';
        space = false;
        // Reading goes on behind the replaced entity, so its result is not decoded again:
        // "&amp;lt;" becomes "&lt;", not "<". An unknown entity is copied as it stands.
        if (c == '&') {
            const auto entity = std::find_if(entities.begin(), entities.end(), [&](const QPair<QString, QString> &e) {
                return html.midRef(at, e.first.size()).compare(e.first, Qt::CaseInsensitive) == 0;
            });
            if (entity != entities.end()) {
                text += entity->second;
                at += entity->first.size();
                continue;
            }
        }
        text += c;
        ++at;
    }
    return text;
}

std::optional<int> progressPercent(qint64 received, qint64 total)
{
    if (total <= 0 || received < 0 || received > total)
        return std::nullopt;
    // Sizes near the top of 64 bits are scaled down alike, so that the product stays within them.
    const qint64 scale = received > std::numeric_limits<qint64>::max() / 100 ? 1024 : 1;
    // Multiplied before dividing, or anything short of the total would give 0: 1 of 3 is 100 / 3 =
    // 33. The scaled total cannot be 0, as scaling starts only at sizes far above 1024.
    return int(received / scale * 100 / (total / scale));
}
