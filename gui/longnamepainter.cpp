#include "gui/longnamepainter.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace {

// Text of Latin-1 and line separators, drawn left to right on unwrapped lines.
bool describedByAdvances(const QStyleOptionViewItem &opt)
{
    for (const QChar c : QStringView(opt.text))
        if (c.unicode() >= 256 && c != QChar::LineSeparator)
            return false;
    return opt.direction == Qt::LeftToRight && (opt.displayAlignment & Qt::AlignLeft) &&
           (opt.displayAlignment & Qt::AlignVCenter) &&
           !(opt.features & QStyleOptionViewItem::WrapText);
}

// The option a run of text is drawn with: the row's text colour, and nothing the row itself
// already drew behind it.
QStyleOptionViewItem runOption(const QStyleOptionViewItem &opt)
{
    QStyleOptionViewItem run = opt;
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                       : !(opt.state & QStyle::State_Active) ? QPalette::Inactive
                                                                             : QPalette::Normal;
    if (opt.state & QStyle::State_Selected)
        run.palette.setBrush(group, QPalette::Text,
                             opt.palette.brush(group, QPalette::HighlightedText));
    run.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    run.backgroundBrush = Qt::NoBrush;
    run.features &= ~QStyleOptionViewItem::Alternate;
    run.textElideMode = Qt::ElideNone;
    return run;
}

// Calls draw(part, x, end) for the runs between tabs of a line that reach into [from, to),
// with positions in 1/64 px from the start of the line; left of from nothing is drawn, and
// right of to nothing is walked.
template <class Draw>
void forEachVisibleRun(QStringView line, const Advances &a, qint64 from, qint64 to, Draw &&draw)
{
    qint64 x = 0, runX = 0;
    qsizetype k = 0, runStart = 0;
    for (; k < line.size() && x < to; ++k) {
        const char16_t u = line[k].unicode();
        if (u == '\t') {
            draw(line.sliced(runStart, k - runStart), runX, x);
            x = (x / kTabStop + 1) * kTabStop;
            runStart = k + 1;
            runX = x;
        } else {
            x += a.advance[u];
            if (x <= from) { // still left of the visible part
                runStart = k + 1;
                runX = x;
            }
        }
    }
    draw(line.sliced(runStart, k - runStart), runX, x);
}

} // namespace

bool paintVisiblePart(QPainter *painter, const QStyleOptionViewItem &opt, const RowLayout &layout,
                      const QRect &visible)
{
    if (!describedByAdvances(opt))
        return false;
    const QWidget *widget = opt.widget;
    const QStyle *style = widget->style();

    QStyleOptionViewItem row = opt;
    row.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    QStyleOptionViewItem run = runOption(opt);

    // Glyphs may reach a little beyond their cell, so runs start and end a margin outside
    // the visible part.
    constexpr qint64 kSlack = 16 * 64;
    const qint64 origin = qint64(opt.rect.left() + layout.textMargin) * 64;
    const qint64 from = qint64(visible.left()) * 64 - kSlack - origin;
    const qint64 to = qint64(visible.right() + 1) * 64 + kSlack - origin;
    const QStringView text(opt.text); // line feeds are line separators here
    const qsizetype lineCount = text.count(QChar::LineSeparator) + 1;
    qint64 top = opt.rect.top() + (opt.rect.height() - qint64(lineCount) * layout.lineStep) / 2;
    const auto drawRun = [&](QStringView part, qint64 x, qint64 end) {
        if (part.isEmpty() || x >= to || end <= from)
            return;
        const qint64 at = origin + x;
        const qint64 px = at >= 0 ? at / 64 : -((63 - at) / 64); // rounded down
        painter->save();
        painter->translate(qreal(at - px * 64) / 64, 0);
        run.text = part.toString();
        run.rect = QRect(int(px) - layout.textMargin, int(top),
                         int((end - x + 63) / 64) + layout.margins, layout.lineStep);
        style->drawControl(QStyle::CE_ItemViewItem, &run, painter, widget);
        painter->restore();
    };
    for (const QStringView line : text.tokenize(QChar(QChar::LineSeparator))) {
        if (top + layout.lineStep > visible.top() && top <= visible.bottom())
            forEachVisibleRun(line, *layout.advances, from, to, drawRun);
        top += layout.lineStep;
    }
    return true;
}
