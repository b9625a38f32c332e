/*
 * Answers tooltip requests on the three result lists. An event filter on each list's viewport
 * turns the mouse position into a row, linesFor maps that row to an ExportDetail by position
 * alone, and exportToolTipLines builds the lines from it. setDetails therefore has to be called
 * whenever the lists are refilled, with the details in the same order as the items.
 */
#include "gui/exporttooltips.h"

#include "demangle/demangle.h"

#include <QHelpEvent>
#include <QListWidget>
#include <QToolTip>

namespace {

// Enough for any real name; a tooltip of a crafted 60 KB name would take a while to lay out
// and fill the screen.
constexpr qsizetype kMaxLineLength = 1000;
constexpr qsizetype kMaxUnwrappedLength = 120;

QString cut(QString line)
{
    // A line of 1000 characters stays as it is; one of 1001 keeps its first 1000 and gains an
    // ellipsis.
    if (line.size() > kMaxLineLength)
        line = line.left(kMaxLineLength) + QChar(0x2026);
    return line;
}

} // namespace

QStringList exportToolTipLines(const QString &name, const ExportDetail &detail)
{
    QStringList lines;
    if (const std::optional<QString> readable = demangledName(name.toLatin1()))
        lines << cut(*readable);
    if (detail.ordinal)
        lines << QStringLiteral("Ordinal %1").arg(*detail.ordinal);
    if (detail.forwarder)
        lines << (detail.forwarder->isEmpty() ? QStringLiteral("Forwarded")
                                              : cut(QStringLiteral("Forwarded to ") +
                                                    QString::fromLatin1(*detail.forwarder)));
    return lines;
}

ExportToolTips::ExportToolTips(QWidget *dialog, QListWidget *firstOnly, QListWidget *secondOnly,
                               QListWidget *common)
    : QObject(dialog), m_firstOnly(firstOnly), m_secondOnly(secondOnly), m_common(common)
{
    // The viewport, not the list, receives the tooltip events, and their positions are then in the
    // coordinates itemAt expects.
    for (QListWidget *list : {firstOnly, secondOnly, common})
        list->viewport()->installEventFilter(this);
}

void ExportToolTips::setDetails(ExportDetails firstOnly, ExportDetails secondOnly)
{
    m_firstOnlyDetails = std::move(firstOnly);
    m_secondOnlyDetails = std::move(secondOnly);
}

QStringList ExportToolTips::linesFor(const QListWidget *list, int row) const
{
    const QListWidgetItem *item = list->item(row);
    if (!item || row < 0)
        return {};
    size_t index = size_t(row);
    const ExportDetails *details = &m_firstOnlyDetails;
    if (list == m_secondOnly) {
        details = &m_secondOnlyDetails;
    } else if (list == m_common && index >= m_firstOnlyDetails.size()) {
        // With three first-only details, row 4 of the common list is past them and becomes index 1
        // of the second-only details.
        details = &m_secondOnlyDetails;
        index -= m_firstOnlyDetails.size();
    }
    if (index >= details->size())
        return {};
    QStringList lines = exportToolTipLines(item->text(), (*details)[index]);
    // A name without a demangled form gets no extra line, since there is no second form to tell it
    // from.
    if (m_rawNameShown && demangledName(item->text().toLatin1()))
        lines.prepend(cut(item->text()));
    return lines;
}

bool ExportToolTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    for (QListWidget *list : {m_firstOnly, m_secondOnly, m_common}) {
        if (watched != list->viewport())
            continue;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QListWidgetItem *item = list->itemAt(help->pos());
        const QStringList lines = item ? linesFor(list, list->row(item)) : QStringList();
        if (lines.isEmpty()) {
            // Hides a tooltip left from another item; returning true keeps the viewport from
            // handling the event as well.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // As rich text, escaped, so that a name's angle brackets are never taken for tags;
        // lines are kept whole unless one is too long for the screen.
        QStringList escaped;
        qsizetype longest = 0;
        for (const QString &line : lines) {
            escaped << line.toHtmlEscaped();
            // Measured before escaping, so an escaped bracket counts as the one character it
            // shows.
            longest = qMax(longest, line.size());
        }
        // The item's rectangle makes Qt hide the tooltip once the mouse leaves that row.
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("<p style='white-space:%1'>%2</p>")
                               .arg(longest > kMaxUnwrappedLength ? "pre-wrap" : "pre",
                                    escaped.join(QStringLiteral("<br>"))),
                           list->viewport(), list->visualItemRect(item));
        return true;
    }
    return false;
}
